/*
 * Accepts connections, holds each to its limits and peeks at the request head, then answers here
 * or passes the socket on with the head still unread. A socket goes through incomingConnection,
 * Hold and Watch; OnReadable then runs on each arrival until the head is complete and the
 * decider's verdict settles where it goes. The deadline timer is a child of the socket and follows
 * it until SetLive deletes it. The decider and handlers are looked up as requests come in, so set
 * them before listening.
 */
#include "CWebGate.h"

#include <QSslSocket>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>

namespace {

const char* const kDeadline = "tavero-deadline";

// What Qt's parser may hold for one request: its head and the largest body
// served, with room for what follows it unread.
constexpr qint64 kReadBufferAfterHead = WebLimits::kMaxHead + WebLimits::kMaxInputBody + 4096;

} // namespace

CWebGate::CWebGate(QObject* parent) : QTcpServer(parent), m_bounds(1, 1) {
    // With no readable or finite limit, the fallback is the sum that TotalFor subtracts from
    // again, so the total comes out as kMaxConnections.
    rlimit limit{};
    const qint64 descriptors =
        ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
            ? static_cast<qint64>(limit.rlim_cur)
            : WebLimits::kMaxConnections + WebLimits::kReservedDescriptors;
    const int total = TotalFor(descriptors);
    SetBounds(total, total / WebLimits::kConnectionShareDivisor);
    // Out of descriptors, Qt stops accepting; spinning on the failing accept
    // would only burn what the till's input needs, so try again shortly.
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        pauseAccepting();
        QTimer::singleShot(WebLimits::kAcceptRetryMs, this, [this] { resumeAccepting(); });
    });
}

// The subtraction is signed and may go below zero: a process allowed fewer descriptors than the
// reserve still gets 16 connections.
int CWebGate::TotalFor(qint64 limit) {
    return static_cast<int>(std::clamp<qint64>(limit - WebLimits::kReservedDescriptors, 16,
                                               WebLimits::kMaxConnections));
}

// Starts fresh bookkeeping that knows none of the sockets already held, so call it before
// connections come in.
void CWebGate::SetBounds(int total, int perClient) {
    m_bounds = CConnectionBounds(total, perClient);
}

CWebGate::~CWebGate() = default;

QString CWebGate::SourceName(const QTcpSocket& socket) {
    return CAccessRules::SourceName(socket.peerAddress(), socket.peerPort(), QStringLiteral("web"));
}

QByteArray CWebGate::ReasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 421:
        return "Misdirected Request";
    case 429:
        return "Too Many Requests";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 426:
        return "Upgrade Required";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

// Builds the whole answer as bytes. Answer(404) has no body and a status from 300 up, so it gets
// "404 Not Found\n" as text/plain with Content-Length 14; a body that is passed keeps its own
// type.
QByteArray CWebGate::Answer(int status, const Headers& headers, const QByteArray& type,
                            const QByteArray& body) {
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + ' ' + ReasonPhrase(status) +
                        "\r\nConnection: close\r\n";
    QByteArray content;
    // HTTP allows a 204 neither a body nor a Content-Length.
    if (status != 204) {
        // A refusal says what it is, so every one reads alike.
        const bool plain = body.isEmpty() && status >= 300;
        content = plain ? QByteArray::number(status) + ' ' + ReasonPhrase(status) + '\n' : body;
        answer += "Content-Type: " + (plain ? QByteArray("text/plain") : type) +
                  "\r\nContent-Length: " + QByteArray::number(content.size()) +
                  "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
    }
    for (const auto& [name, value] : headers)
        answer += name + ": " + value + "\r\n";
    return answer + "\r\n" + content;
}

// The order matters: the peer's address is known only once the descriptor is set, and the allow
// list comes before Hold so that a refused client never takes a place or pushes another out.
void CWebGate::incomingConnection(qintptr handle) {
    QTcpSocket* socket = m_tls ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    if (!CAccessRules::Allows(m_allowed, socket->peerAddress())) {
        // A client the rule does not name learns nothing, not even a status.
        if (m_onRefused)
            m_onRefused(SourceName(*socket));
        // The source was named first, because closing the socket resets its peer address and port.
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (!Hold(socket))
        return;
    // Comes before the TLS handshake, so a client that stalls in the handshake runs into the
    // deadline too.
    Watch(socket);
    if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
        tls->setSslConfiguration(*m_tls);
        connect(tls, &QSslSocket::sslErrors, tls, [tls] { tls->abort(); });
        tls->startServerEncryption();
    }
}

// Asks the bounds for a place, which may cost another connection its own. False means the socket
// is already closed and due for deletion, so the caller must not touch it again.
bool CWebGate::Hold(QTcpSocket* socket) {
    const QByteArray client = CConnectionBounds::ClientOf(socket->peerAddress());
    const CConnectionBounds::Decision decision = m_bounds.Admit(client);
    if (decision.evict) {
        ++m_nTurnedAway;
        // The place is freed now, since the victim is destroyed only later; its destroyed signal
        // then calls Remove again for the same id.
        m_bounds.Remove(*decision.evict);
        // The id is the QTcpSocket pointer given to Add, which is what makes this cast back valid.
        auto* victim = static_cast<QTcpSocket*>(const_cast<void*>(*decision.evict));
        // Whoever holds it (the gate, the HTTP server or the WebSocket
        // server) deletes it once it has gone.
        victim->abort();
    }
    if (!decision.admit) {
        ++m_nTurnedAway;
        socket->abort();
        socket->deleteLater();
        return false;
    }
    m_bounds.Add(socket, client);
    const CConnectionBounds::Id id = socket;
    // The place is given back on destruction, not on disconnection. By then the id serves only as
    // a key and must not be used as a socket.
    connect(socket, &QObject::destroyed, this, [this, id] { m_bounds.Remove(id); });
    return true;
}

void CWebGate::Watch(QTcpSocket* socket) {
    // The head is only peeked at; this bounds what waits unread.
    socket->setReadBufferSize(WebLimits::kMaxHead + 1);
    // As a child of the socket the timer dies with it, and findChild can reach it from the static
    // AnswerDeadline.
    auto* deadline = new QTimer(socket);
    deadline->setObjectName(kDeadline);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    deadline->start(WebLimits::kRequestTimeoutMs);
    // The gate is the receiver here, while the clean-up handlers below have the socket as
    // receiver; OnReadable relies on this to disconnect them separately.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadable(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::errorOccurred, socket, [socket] {
        if (socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
    });
}

// readyRead goes first, or further bytes would bring a second answer. disconnectFromHost sends
// what is written before it closes, and the restarted deadline ends a client that does not take
// it.
void CWebGate::Refuse(QTcpSocket* socket, int status) {
    QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    ++m_answers[status];
    socket->write(Answer(status));
    AnswerDeadline(*socket);
    socket->disconnectFromHost();
}

// Peeking consumes nothing, so each call scans the head from its first byte. An incomplete head
// just waits for more data or the deadline.
void CWebGate::OnReadable(QTcpSocket* socket) {
    const CRequestHead head = CRequestHead::Scan(socket->peek(WebLimits::kMaxHead + 1));
    switch (head.status) {
    case CRequestHead::Status::Incomplete:
        return;
    case CRequestHead::Status::TooLarge:
        return Refuse(socket, 431);
    case CRequestHead::Status::Malformed:
        return Refuse(socket, 400);
    case CRequestHead::Status::Complete:
        break;
    }
    // Every body is bounded before anything reads it; a chunked one would not be.
    if (head.transferEncoding)
        return Refuse(socket, 411);
    if (head.contentLength > WebLimits::kMaxInputBody)
        return Refuse(socket, 413);
    if (head.path.isEmpty())
        return Refuse(socket, 404);
    // Without a decider the default verdict is Answer with status 0, which becomes 404 below.
    const Verdict verdict = m_decider ? m_decider(head, *socket) : Verdict{};
    QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    switch (verdict.kind) {
    case Verdict::Kind::Answer: {
        const int status = verdict.status ? verdict.status : 404;
        if (status == 403) {
            if (m_onRefused)
                m_onRefused(SourceName(*socket));
        }
        ++m_answers[status];
        socket->write(Answer(status, verdict.headers));
        AnswerDeadline(*socket);
        socket->disconnectFromHost();
        return;
    }
    case Verdict::Kind::WebSocket:
        // The deadline stays until the connection is upgraded.
        QObject::disconnect(socket, &QTcpSocket::disconnected, socket, nullptr);
        QObject::disconnect(socket, &QTcpSocket::errorOccurred, socket, nullptr);
        if (m_onWebSocket) {
            m_onWebSocket(*socket, head);
        } else {
            // With no handler nobody owns the socket, and its clean-up handlers are already gone,
            // so it is deleted here.
            socket->abort();
            socket->deleteLater();
        }
        return;
    case Verdict::Kind::Http:
        QObject::disconnect(socket, &QTcpSocket::disconnected, socket, nullptr);
        QObject::disconnect(socket, &QTcpSocket::errorOccurred, socket, nullptr);
        socket->setReadBufferSize(kReadBufferAfterHead);
        // The socket becomes pending only now, well after it was accepted, so newConnection is
        // emitted by hand, and after queueing, since the listener takes the socket from that
        // queue. A request that arrived whole would bring no further readyRead, hence the repeated
        // signal.
        addPendingConnection(socket);
        emit newConnection();
        // Qt's parser reads what has waited since the head arrived.
        QMetaObject::invokeMethod(socket, &QAbstractSocket::readyRead, Qt::QueuedConnection);
        return;
    }
}

// Starting the timer again replaces the time left. After SetLive there is no timer and nothing
// happens.
void CWebGate::AnswerDeadline(QTcpSocket& socket) {
    if (auto* deadline = socket.findChild<QTimer*>(kDeadline))
        deadline->start(WebLimits::kAnswerTimeoutMs);
}

// The timer is deleted, not stopped, so that a later AnswerDeadline cannot revive it.
void CWebGate::SetLive(QTcpSocket& socket) {
    delete socket.findChild<QTimer*>(kDeadline);
    m_bounds.SetLive(&socket);
}
