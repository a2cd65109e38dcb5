#pragma once

#include <QTcpSocket>

class CDataSource;

// One accepted point-of-sale connection. It reads only: nothing is ever sent
// back. What it reads goes to its data source in chunks of at most kChunkSize
// bytes, in order, and only while it is attached; once the source closes it,
// nothing it still receives goes anywhere.
class CServerSocket : public QTcpSocket {
public:
    static constexpr int kChunkSize = 1024;

    explicit CServerSocket(QObject* parent = nullptr);

    // Starts handing chunks to source (not owned; it outlives the socket).
    void Attach(CDataSource* source);
    bool IsAttached() const { return m_pSource != nullptr; }

    // Detaches from the source, drops the connection at once and releases the
    // object later, from the event loop, once its own reading has unwound.
    void Close();

    // Reads everything buffered, chunk by chunk, handing each on before the next
    // read. A call made while a chunk of this socket is being handed on returns
    // at once; the outer call reads what arrived meanwhile.
    void OnReceive();
    // The peer ended the connection: hands on what it sent last, then has the
    // source close every client.
    void OnClose();

private:
    CDataSource* m_pSource = nullptr;
    bool m_bReceiving = false;
    bool m_bClosed = false;
};
