#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class CInputPath;
class CWebSocket;

// Web pages as writers of the one input path. The POSTs of one address are
// one writer: each POST is its own connection, and a page that sends a
// command in two requests must not lose its first half. A WebSocket on
// /input is a writer of its own until it closes.
class CWebInput : public QObject {
    Q_OBJECT
public:
    // WebSocket writers at once; one more is turned away.
    static constexpr int kMaxWriters = 32;

    explicit CWebInput(CInputPath& path, QObject* parent = nullptr);
    ~CWebInput() override;
    // Text messages are encoded with this (the app passes the display's code page).
    void SetEncoder(std::function<QByteArray(const QString&)> encoder);
    // A whole POST /input body from address:port: its bytes go through the path
    // (chunked by CInputPath::kChunkSize) before this returns. Consecutive POSTs
    // from one address are one writer, so a command may span them.
    void Post(const QHostAddress& address, quint16 port, const QByteArray& body);
    // Takes a WebSocket on /input (handshake done, origin already checked);
    // one writer until it closes; binary = bytes, text = encoded characters.
    void AddWriter(CWebSocket* socket);
    int WriterCount() const;

private:
    struct Writer {
        CWebSocket* socket = nullptr;
        int id = 0;
        QString source;
    };

    void Deliver(int writer, const QString& source, const QByteArray& bytes);
    void Remove(CWebSocket* socket);

    CInputPath& m_path;
    std::function<QByteArray(const QString&)> m_encoder;
    std::vector<Writer> m_writers;
    // The address of the last POST and its writer: the next POST from there
    // goes on as the same writer.
    QHostAddress m_postAddress;
    int m_nPostWriter = 0;
};
