#pragma once

#include "CAccessRules.h"
#include "CConnectionBounds.h"
#include "CRequestHead.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslConfiguration>
#include <QTcpServer>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QTcpSocket;

// The web server's door: accepts connections, turns away clients the allow
// list does not name, does TLS when a certificate is set, and keeps every
// connection within bounds (how many in all and per client, head size, time
// to send a whole request) before Qt's parser reads it. Then the decider
// chooses where the request goes. A connection keeps a deadline until it is
// a live viewer or writer.
class CWebGate : public QTcpServer {
    Q_OBJECT

public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Verdict {
        enum class Kind { Http, WebSocket, Answer };
        Kind kind = Kind::Answer;
        int status = 0;  // for Answer
        Headers headers; // for Answer
    };
    using Decider = std::function<Verdict(const CRequestHead& head, QTcpSocket& socket)>;

    explicit CWebGate(QObject* parent = nullptr);
    ~CWebGate() override;

    // Connections held at most, in all and per client (the defaults follow
    // the descriptors this process may open).
    void SetBounds(int total, int perClient);
    const CConnectionBounds& Bounds() const { return m_bounds; }
    // The connections turned away or closed to make room, by the bounds.
    std::uint64_t TurnedAway() const { return m_nTurnedAway; }
    // The total bound for a process that may open limit descriptors.
    static int TotalFor(qint64 limit);

    void SetAllowedClients(std::vector<CAccessRules::Network> networks) {
        m_allowed = std::move(networks);
    }
    void SetTls(const QSslConfiguration& configuration) { m_tls = configuration; }
    bool UsesTls() const { return m_tls.has_value(); }
    void SetDecider(Decider decider) { m_decider = std::move(decider); }
    // A refused client: allow list, or a request answered 403.
    void SetOnRefused(std::function<void(const QString& source)> handler) {
        m_onRefused = std::move(handler);
    }

    // Takes a socket whose head, still unread in it, asks for a WebSocket.
    void SetOnWebSocket(std::function<void(QTcpSocket& socket, const CRequestHead& head)> handler) {
        m_onWebSocket = std::move(handler);
    }

    // Requests the gate answered itself, by status.
    const std::map<int, std::uint64_t>& AnswerCounts() const { return m_answers; }

    // A whole answer; a refusal without a body gets one that names it, and
    // 204 has none.
    static QByteArray Answer(int status, const Headers& headers = {}, const QByteArray& type = {},
                             const QByteArray& body = {});
    static QByteArray ReasonPhrase(int status);
    // web:<address>:<port> of socket's peer.
    static QString SourceName(const QTcpSocket& socket);
    // The request has been answered: the client has this long to take it.
    static void AnswerDeadline(QTcpSocket& socket);
    // The connection is now a live viewer or writer: it keeps no deadline
    // and is never closed to make room.
    void SetLive(QTcpSocket& socket);

protected:
    void incomingConnection(qintptr handle) override;

private:
    void Watch(QTcpSocket* socket);
    bool Hold(QTcpSocket* socket);
    void OnReadable(QTcpSocket* socket);
    void Refuse(QTcpSocket* socket, int status);

    std::vector<CAccessRules::Network> m_allowed;
    std::optional<QSslConfiguration> m_tls;
    Decider m_decider;
    std::function<void(const QString&)> m_onRefused;
    std::function<void(QTcpSocket&, const CRequestHead&)> m_onWebSocket;
    std::map<int, std::uint64_t> m_answers;
    CConnectionBounds m_bounds;
    std::uint64_t m_nTurnedAway = 0;
};
