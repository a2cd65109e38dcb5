/*
 * Runs the web server from admission to answer. The gate asks Decide about each request head, and
 * the verdict answers at once, hands the socket to OnWebSocket as a live connection, or lets Qt's
 * HTTP parser go on to handleRequest. Decide leaves the path on the socket as a property, and
 * handleRequest routes by that, after TakeRequest has marked the connection as used. Live
 * connections are counted by client in two maps, which LiveSlotsFull reads before the next one is
 * let in. Certificate, origins, hosts and input are meant to be set before Listen.
 */
#include "CWebServer.h"

#include "CInputPath.h"
#include "CPingWatch.h"
#include "CViewerHub.h"
#include "CWebCors.h"
#include "CWebInput.h"
#include "CWebSocket.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QNetworkInterface>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpSocket>

namespace {

// Dynamic properties on the socket itself, so both notes live exactly as long as the connection:
// the path goes from Decide to handleRequest, the other marks the connection's one request as
// taken.
const char* const kPathProperty = "tavero-path";
const char* const kAnsweredProperty = "tavero-answered";
// A certificate chain or key file larger than this is not one.
constexpr qint64 kMaxPemSize = 1024 * 1024;

const QByteArray kInputPath = "/input";
// How long this machine's addresses are taken as known.
constexpr qint64 kOwnAddressesAgeMs = 5000;

// Asks for one byte more than the limit, so a file that is too large shows itself without being
// read whole: 1048576 bytes pass, 1048577 are refused. On failure problem holds the text for the
// user; on success it is left alone.
std::optional<QByteArray> ReadPem(const QString& path, QString& problem) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    const QByteArray data = file.read(kMaxPemSize + 1);
    if (data.size() > kMaxPemSize) {
        problem = QStringLiteral("%1 is too large for a PEM file").arg(path);
        return std::nullopt;
    }
    return data;
}

QByteArray PageHtml() {
    QFile page(QStringLiteral(":/web/view.html"));
    return page.open(QIODevice::ReadOnly) ? page.readAll() : QByteArray();
}

} // namespace

// The gate and the hub are children of this object. The clock has to run before the first request,
// since Decide passes its elapsed time to the picture bound.
CWebServer::CWebServer(CInputPath& path, QObject* parent)
    : QAbstractHttpServer(parent), m_path(path),
      m_pictureRate(WebLimits::kPictureRatePerSecond, WebLimits::kPictureBurst),
      m_nPingIntervalMs(WebLimits::kPingIntervalMs), m_nPongTimeoutMs(WebLimits::kPongTimeoutMs),
      m_gate(new CWebGate(this)), m_hub(new CViewerHub(this)) {
    m_gate->SetDecider(
        [this](const CRequestHead& head, QTcpSocket& socket) { return Decide(head, socket); });
    m_gate->SetOnRefused(
        [this](const QString& source) { m_path.Event(source, QStringLiteral("refused")); });
    m_clock.start();
    m_gate->SetOnWebSocket(
        [this](QTcpSocket& socket, const CRequestHead& head) { OnWebSocket(socket, head); });
}

// OnLive reads these values when a connection goes live, so set them before the first connection
// that should follow them.
void CWebServer::SetPing(int intervalMs, int timeoutMs) {
    m_nPingIntervalMs = intervalMs;
    m_nPongTimeoutMs = timeoutMs;
}

// Counts the connection against its client until the socket object is destroyed, not merely
// disconnected. The client key is captured by value because the peer address can no longer be
// asked for by then.
void CWebServer::OnLive(CWebSocket* socket, bool writer) {
    m_gate->SetLive(socket->Socket());
    const QByteArray client = CConnectionBounds::ClientOf(socket->PeerAddress());
    ++(writer ? m_writersOf : m_viewersOf)[client];
    connect(socket, &QObject::destroyed, this, [this, writer, client] {
        std::map<QByteArray, int>& of = writer ? m_writersOf : m_viewersOf;
        if (--of[client] <= 0)
            of.erase(client);
    });
    CPingWatch::Attach(socket, m_nPingIntervalMs, m_nPongTimeoutMs);
    if (writer)
        m_input->AddWriter(socket);
    else
        m_hub->AddViewer(socket);
}

// Deletes both by hand, input first. Left as children they would go in QObject's destructor, when
// the count maps and the other members of this class are already gone. Input is null when it was
// not enabled, which delete accepts.
CWebServer::~CWebServer() {
    // Writers and viewers say goodbye while what they report to still stands.
    delete m_input;
    m_input = nullptr;
    delete m_hub;
    m_hub = nullptr;
}

void CWebServer::SetAllowedClients(std::vector<CAccessRules::Network> networks) {
    m_gate->SetAllowedClients(std::move(networks));
}

// A second call changes nothing. Until the first, /input is an unknown path and gets 404, as a
// plain request and as a WebSocket alike.
void CWebServer::EnableInput() {
    if (!m_input)
        m_input = new CWebInput(m_path, this);
}

// Everything is read and checked before the gate is touched, so any returned problem leaves its
// TLS setting as it was. The chain file must begin with the server's own certificate, followed by
// the intermediate ones.
std::optional<QString> CWebServer::SetCertificate(const QString& certificateFile,
                                                  const QString& keyFile) {
    if (certificateFile.isEmpty() || keyFile.isEmpty())
        return QStringLiteral("HTTPS needs both a certificate and a key file");
    QString problem;
    const std::optional<QByteArray> chainPem = ReadPem(certificateFile, problem);
    if (!chainPem)
        return problem;
    const std::optional<QByteArray> keyPem = ReadPem(keyFile, problem);
    if (!keyPem)
        return problem;
    const QList<QSslCertificate> chain = QSslCertificate::fromData(*chainPem, QSsl::Pem);
    if (chain.isEmpty() || chain.first().isNull())
        return QStringLiteral("%1 holds no PEM certificate").arg(certificateFile);
    QSslKey key;
    // QSslKey must be told the algorithm, which the caller does not give, so each is tried until
    // one parses: an EC key fails as RSA and is taken on the second round. No passphrase is
    // passed, so an encrypted key stays null.
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(*keyPem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    if (key.isNull())
        return QStringLiteral("%1 holds no unencrypted PEM private key").arg(keyFile);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    // As a server, this means that clients are not asked for a certificate of their own.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setProtocol(QSsl::SecureProtocols);
    // HTTP/2 is not offered: the Upgrade handshake and the one request per connection served here
    // belong to HTTP/1.1.
    configuration.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
    m_gate->SetTls(configuration);
    return std::nullopt;
}

// The gate must be listening before bind hands it to the HTTP server. With port 0 the system picks
// a free port, which Port then tells.
bool CWebServer::Listen(const QHostAddress& address, quint16 port) {
    if (!m_gate->listen(address, port)) {
        m_strListenProblem = m_gate->errorString();
        return false;
    }
    bind(m_gate);
    return true;
}

bool CWebServer::IsListening() const {
    return m_gate->isListening();
}

quint16 CWebServer::Port() const {
    return m_gate->isListening() ? m_gate->serverPort() : 0;
}

bool CWebServer::OriginAllowed(const CRequestHead& head) const {
    // A program (no Origin) is not a web page another site made the browser send.
    if (!head.hasOrigin)
        return true;
    return m_origins.Allows(head.origin, UsesTls() ? "https" : "http", head.host);
}

bool CWebServer::ViewerOriginAllowed(const CRequestHead& head) const {
    if (OriginAllowed(head))
        return true;
    // Watching shows no more than the window does to anyone in front of it,
    // so the page Tavero served under whatever name it was opened by may
    // watch; only input needs the stricter rule against a name made to lead
    // here.
    const std::optional<QByteArray> origin =
        CWebOrigins::Normalise(QString::fromLatin1(head.origin));
    const std::optional<QByteArray> own = CWebOrigins::Normalise(
        QString::fromLatin1((UsesTls() ? "https://" : "http://") + head.host));
    return origin && own && *origin == *own;
}

// The cheap tests come first: loopback, then the address this connection arrived at. Only another
// address needs the interface list, which is kept for five seconds so that a run of requests does
// not query the system each time.
bool CWebServer::IsOwnAddress(const QHostAddress& address, const QTcpSocket& socket) {
    const QHostAddress plain = CAccessRules::Plain(address);
    if (plain.isLoopback() || plain == CAccessRules::Plain(socket.localAddress()))
        return true;
    if (!m_ownAddressesAge.isValid() || m_ownAddressesAge.hasExpired(kOwnAddressesAgeMs)) {
        m_ownAddresses = QNetworkInterface::allAddresses();
        m_ownAddressesAge.start();
    }
    for (const QHostAddress& own : std::as_const(m_ownAddresses)) {
        // An interface's link-local address carries its zone; a Host never does.
        QHostAddress bare = CAccessRules::Plain(own);
        bare.setScopeId(QString());
        if (bare == plain)
            return true;
    }
    return false;
}

// The hub's overall limit concerns viewers only; the limit per client holds for both kinds. A
// client without an entry holds nothing.
bool CWebServer::LiveSlotsFull(const QByteArray& client, bool writer) const {
    if (!writer && m_hub->IsFull())
        return true;
    const std::map<QByteArray, int>& counts = writer ? m_writersOf : m_viewersOf;
    const auto held = counts.find(client);
    // The count leaves out the connection now asking, so reaching the limit already means full.
    return held != counts.end() && held->second >= (writer ? WebLimits::kMaxWritersPerClient
                                                           : WebLimits::kMaxViewersPerClient);
}

bool CWebServer::TakeRequest(QTcpSocket& socket) {
    if (socket.property(kAnsweredProperty).toBool())
        return false;
    socket.setProperty(kAnsweredProperty, true);
    CWebGate::AnswerDeadline(socket);
    return true;
}

// The order of the checks decides which status a request with several problems gets: Host first,
// then for a WebSocket the path, method, origin, handshake and free slots. Http means that
// handleRequest gives the answer.
CWebGate::Verdict CWebServer::Decide(const CRequestHead& head, QTcpSocket& socket) {
    using Kind = CWebGate::Verdict::Kind;
    // Every request names whom it asked: a name that only leads here
    // because someone made it resolve here gets nothing of the display.
    if (!head.hasHost) {
        // HTTP/1.1 demands a Host header; an older client may leave it out and goes on to the
        // checks below.
        if (head.http11)
            return {Kind::Answer, 400, {}};
    } else if (!m_hosts.Allows(head.host, [this, &socket](const QHostAddress& address) {
                   return IsOwnAddress(address, socket);
               })) {
        return {Kind::Answer, 421, {}};
    }
    // Stored before any Http verdict, because handleRequest routes by this property and not by the
    // URL Qt parsed.
    socket.setProperty(kPathProperty, head.path);
    const QByteArray client = CConnectionBounds::ClientOf(socket.peerAddress());
    const bool input = m_input && head.path == kInputPath;
    if (head.webSocket) {
        if (head.path != "/" && !input)
            return {Kind::Answer, 404, {}};
        if (head.method != "GET")
            return {Kind::Answer, 405, {{"Allow", "GET"}}};
        // Input takes the strict origin rule, watching the looser one.
        if (input ? !OriginAllowed(head) : !ViewerOriginAllowed(head))
            return {Kind::Answer, 403, {}};
        if (const int problem = CWebSocket::HandshakeProblem(head))
            return {Kind::Answer, problem,
                    problem == 426 ? CWebGate::Headers{{"Sec-WebSocket-Version", "13"}}
                                   : CWebGate::Headers{}};
        if (LiveSlotsFull(client, input))
            return {Kind::Answer, 503, {{"Retry-After", "2"}}};
        return {Kind::WebSocket, 0, {}};
    }
    // Covers POST and the OPTIONS preflight, so handleRequest can pass the origin on to CWebCors
    // without testing it again.
    if (input && !OriginAllowed(head))
        return {Kind::Answer, 403, {}};
    // Take stands last in the condition, so only a GET for the picture draws on the client's
    // allowance; another method gets its 405 later for free.
    if (head.path == "/display.png" && head.method == "GET" &&
        !m_pictureRate.Take(client, m_clock.elapsed()))
        return {Kind::Answer,
                429,
                {{"Retry-After", QByteArray::number(m_pictureRate.RetryAfter(client))}}};
    return {Kind::Http, 0, {}};
}

// Upgrade gives null without taking the socket over, so it must be disposed of here. On success
// the CWebSocket owns it.
void CWebServer::OnWebSocket(QTcpSocket& socket, const CRequestHead& head) {
    CWebSocket* live = CWebSocket::Upgrade(&socket, head, this);
    if (!live) {
        socket.abort();
        socket.deleteLater();
        return;
    }
    OnLive(live, m_input && head.path == kInputPath);
}

// disconnectFromHost waits until the written bytes have gone out, so the answer is not cut short.
void CWebServer::Reply(QTcpSocket* socket, int status, const QByteArray& type,
                       const QByteArray& body, const CWebGate::Headers& headers) {
    ++m_answers[status];
    socket->write(CWebGate::Answer(status, headers, type, body));
    socket->disconnectFromHost();
}

bool CWebServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // One request per connection: what a client sent after it is not read.
    if (!TakeRequest(*socket))
        return true;
    // This is the path that Decide judged.
    const QByteArray path = socket->property(kPathProperty).toByteArray();
    const auto method = request.method();
    using Method = QHttpServerRequest::Method;

    if (m_input && path == kInputPath) {
        const QByteArray origin = request.value("origin");
        // A preflight from a page gets the CORS headers in place of Allow; an OPTIONS request
        // without an Origin gets Allow alone.
        if (method == Method::Options) {
            CWebGate::Headers headers{{"Allow", "POST, OPTIONS"}};
            if (!origin.isEmpty())
                headers = CWebCors::PreflightHeaders(
                    origin, request.value("access-control-request-headers"),
                    request.value("access-control-request-private-network")
                            .compare("true", Qt::CaseInsensitive) == 0);
            Reply(socket, 204, {}, {}, headers);
            return true;
        }
        if (method != Method::Post) {
            Reply(socket, 405, {}, {}, {{"Allow", "POST, OPTIONS"}});
            return true;
        }
        m_input->Post(CAccessRules::Plain(socket->peerAddress()), socket->peerPort(),
                      request.body());
        // A program that sends no Origin has no use for CORS headers and gets none.
        Reply(socket, 204, {}, {},
              origin.isEmpty() ? CWebGate::Headers{} : CWebCors::ResponseHeaders(origin));
        return true;
    }

    // Tested before the method, so an unknown path gives 404 whatever the method, and 405 is left
    // to paths that exist.
    const bool known =
        path == "/" || path == "/display.png" || path == "/display.json" || path == "/metrics";
    if (!known) {
        Reply(socket, 404, {}, {});
        return true;
    }
    if (method != Method::Get) {
        Reply(socket, 405, {}, {}, {{"Allow", "GET"}});
        return true;
    }
    if (path == "/")
        Reply(socket, 200, "text/html; charset=utf-8", PageHtml(), PageHeaders());
    else if (path == "/display.png" && m_content.picture)
        // Encoded elsewhere: answered when ready, if the client still waits.
        m_content.picture([this, client = QPointer<QTcpSocket>(socket)](const QByteArray& png) {
            // The picture may come after the client has left: the QPointer is null once the socket
            // is deleted, and a socket no longer connected is skipped too. Neither case is counted
            // in m_answers.
            if (client && client->state() == QAbstractSocket::ConnectedState)
                Reply(client, 200, "image/png", png);
        });
    else if (path == "/display.png")
        Reply(socket, 200, "image/png", {});
    else if (path == "/display.json")
        Reply(socket, 200, "application/json",
              m_content.display ? m_content.display() : QByteArray("{}"));
    else
        Reply(socket, 200, "text/plain; version=0.0.4; charset=utf-8",
              m_content.metrics ? m_content.metrics() : QByteArray());
    // True tells Qt that the request is taken care of, even while a picture is still being
    // encoded; false would send it to missingHandler.
    return true;
}

void CWebServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
    // Qt's parser goes on reading after the one request a connection serves
    // (a pipelined upgrade comes here): that is neither answered nor told.
    if (TakeRequest(*socket))
        Reply(socket, 404, {}, {});
}

CWebGate::Headers CWebServer::PageHeaders() const {
    CWebGate::Headers headers{{"Referrer-Policy", "no-referrer"}};
    // Only Tavero's own pages and the pages the shop lists may frame the
    // view; a listed * allows any page.
    if (!m_origins.AllowsAny()) {
        QByteArray ancestors = "frame-ancestors 'self'";
        for (const QByteArray& origin : m_origins.Listed())
            ancestors += ' ' + origin;
        headers.append({"Content-Security-Policy", ancestors});
    }
    return headers;
}
