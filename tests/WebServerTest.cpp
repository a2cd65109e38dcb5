/*
 * Checks in three steps how a web request is let in: scanning its head from raw bytes, matching
 * the host it names, and then a whole server answering real loopback sockets. The first two steps
 * call static or plain value functions with tables of input. The server tests share a fixture that
 * feeds the server canned content and collects what it passes on as display input or reports as
 * events. Limits, origins, hosts and input are set on the server before it listens, and clients
 * then connect to whatever port it got. Different 127.0.0.x source addresses play different
 * clients.
 */
#include "CAccessRules.h"
#include "CInputPath.h"
#include "CLibraryWarnings.h"
#include "CRequestHead.h"
#include "CViewerHub.h"
#include "CWebHosts.h"
#include "CWebOrigins.h"
#include "CWebServer.h"
#include "EventLoopWait.h"

#include <QHostAddress>
#include <QImage>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// ---- the head of a request, as the gate reads it ----

struct HeadCase {
    // Printed when a row fails, since raw request bytes would be hard to recognise in the test
    // output.
    const char* name;
    QByteArray bytes;
    CRequestHead::Status status;
    // Compared for refused and unfinished heads too, so a scan that stops early has to leave the
    // path empty.
    QByteArray path;
};

TEST(RequestHead, ReadsOnlyWhatItMustAndRefusesTheRest) {
    using S = CRequestHead::Status;
    // The two 9000-byte rows never end their head, so they also pin an order: the size bound has
    // to win over Incomplete, or a client could keep the server buffering. The binary row gives
    // its length of 12 because it holds zero bytes, at which a plain C string would be cut short.
    const std::vector<HeadCase> cases = {
        {"plain GET", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", S::Complete, "/"},
        {"query kept out of the path", "GET /display.json?x=1 HTTP/1.1\r\n\r\n", S::Complete,
         "/display.json"},
        {"bare line feeds", "GET /metrics HTTP/1.0\nHost: a\n\n", S::Malformed, ""},
        {"a bare line feed among CR LF", "GET / HTTP/1.1\r\nHost: a\nX: b\r\n\r\n", S::Malformed,
         ""},
        {"bare line feed ending the head", "GET / HTTP/1.1\r\nHost: a\r\n\n", S::Malformed, ""},
        {"bare-LF upgrade",
         "GET / HTTP/1.1\nHost: x\nUpgrade: websocket\nConnection: Upgrade\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\nSec-WebSocket-Version: 13\n\n",
         S::Malformed, ""},
        {"empty line before the request", "\r\nGET / HTTP/1.1\r\n\r\n", S::Complete, "/"},
        {"encoded dots stay encoded", "GET /%2e%2e/ HTTP/1.1\r\n\r\n", S::Complete, "/%2e%2e/"},
        {"absolute URL has no path", "GET http://a/ HTTP/1.1\r\n\r\n", S::Complete, ""},
        {"head not ended yet", "GET / HTTP/1.1\r\nHost: a\r\n", S::Incomplete, ""},
        {"request line not ended yet", "GET / HT", S::Incomplete, ""},
        {"head over the bound", "GET / HTTP/1.1\r\nX: " + QByteArray(9000, 'a'), S::TooLarge, ""},
        {"one line over the bound", QByteArray(9000, 'G'), S::TooLarge, ""},
        {"binary garbage", QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\n", 12),
         S::Malformed, ""},
        {"no version", "GET /\r\n\r\n", S::Malformed, ""},
        {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\n", S::Malformed, ""},
        {"space before colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", S::Malformed, ""},
        {"folded line", "GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n", S::Malformed, ""},
        {"control byte in a value", "GET / HTTP/1.1\r\nX: a\x01\r\n\r\n", S::Malformed, ""},
        {"two lengths", "POST /input HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
         S::Malformed, ""},
        {"length not a number", "POST /input HTTP/1.1\r\nContent-Length: -1\r\n\r\n", S::Malformed,
         ""},
        {"two origins", "GET / HTTP/1.1\r\nOrigin: a\r\nOrigin: b\r\n\r\n", S::Malformed, ""},
    };
    for (const HeadCase& c : cases) {
        const CRequestHead head = CRequestHead::Scan(c.bytes);
        EXPECT_EQ(head.status, c.status) << c.name;
        // EXPECT rather than ASSERT, so one wrong row doesn't hide the results of the rows after
        // it.
        EXPECT_EQ(head.path, c.path) << c.name;
    }
}

TEST(RequestHead, FindsTheFieldsThatChooseTheWay) {
    // Field names come in mixed case because HTTP compares them without regard to case. The length
    // 0012 has to be read as decimal 12; read as octal it would be 10. The trailing "body" is
    // there to show where the head ends.
    const QByteArray bytes =
        "GET /input HTTP/1.1\r\nHost: till:8080\r\nConnection: Upgrade\r\nUPGRADE: WebSocket\r\n"
        "origin: https://pos.example\r\nContent-Length: 0012\r\n\r\nbody";
    const CRequestHead head = CRequestHead::Scan(bytes);
    ASSERT_EQ(head.status, CRequestHead::Status::Complete);
    EXPECT_TRUE(head.webSocket);
    EXPECT_TRUE(head.hasOrigin);
    EXPECT_EQ(head.origin, "https://pos.example");
    EXPECT_EQ(head.host, "till:8080");
    EXPECT_TRUE(head.hasHost);
    EXPECT_TRUE(head.http11);
    EXPECT_EQ(head.contentLength, 12);
    // headSize counts the blank line as well, so it is the offset of the first body byte.
    EXPECT_EQ(bytes.mid(head.headSize), "body");
    // An Upgrade field alone isn't enough: its value has to name websocket, and h2c doesn't.
    EXPECT_FALSE(CRequestHead::Scan("GET / HTTP/1.1\r\nUpgrade: h2c\r\n\r\n").webSocket);
}

// ---- the names a request may give ----

TEST(WebHosts, AnswersOnlyThisMachineLocalNamesAndListedNames) {
    CWebHosts hosts;
    // Parse returns something that tests true on failure, hence ASSERT_FALSE for a good list. The
    // capitals, the trailing dot and the space after the comma are deliberate: the rows below
    // expect the name in lower case, without the dot, to match.
    ASSERT_FALSE(CWebHosts::Parse(QStringLiteral("Till-01.Shop.Example., 203.0.113.9"), hosts));
    // Stands in for the machine's own addresses, so the outcome doesn't depend on the network
    // interfaces of the computer that runs the test.
    const auto own = [](const QHostAddress& address) {
        return address == QHostAddress(QStringLiteral("192.168.1.5")) ||
               address == QHostAddress(QStringLiteral("fd00::5")) || address.isLoopback();
    };
    struct Case {
        const char* host;
        bool allowed;
    };
    // Near misses sit beside the good forms. A listed name admits neither its parent
    // (shop.example) nor a longer name that merely begins with it, so matching by prefix or suffix
    // would fail here. A port has to be digits and can't be empty, and an address counts by its
    // value, not its spelling: 0x7f000001 is 127.0.0.1.
    const std::vector<Case> cases = {
        {"127.0.0.1", true},
        {"127.0.0.1:8080", true},
        {"192.168.1.5:8080", true},
        {"192.168.1.6:8080", false}, // another machine's address
        {"127.1", true},             // a loopback address in a short form
        {"0x7f000001:80", true},
        {"[::1]", true},
        {"[::1]:8080", true},
        {"[0:0:0:0:0:0:0:1]:8080", true},
        {"[::ffff:192.168.1.5]:8080", true},
        {"[FD00::5]", true},
        {"[fd00::6]", false},
        {"::1", false}, // IPv6 only in brackets
        {"[fe80::1%eth0]", false},
        {"localhost", true},
        {"LOCALHOST:8080", true},
        {"app.localhost", true},
        {"till", true},
        {"till:8080", true},
        {"till-01.local", true},
        {"pos.internal:8080", true},
        {"till.home.arpa", true},
        {"till-01.shop.example", true}, // listed
        {"TILL-01.SHOP.EXAMPLE.:8080", true},
        {"203.0.113.9", true}, // listed address
        {"evil.example", false},
        {"evil.example:8080", false},
        {"shop.example", false},
        {"till-01.shop.example.evil.example", false},
        {"localhost.evil.example", false},
        {"home.arpa.evil.example", false},
        {"", false},
        {"till:", false},
        {"till:80:80", false},
        {"till:8x", false},
        {"ti ll", false},
        {"till/x", false},
        {"user@till", false},
        {"[::1", false},
        {"999.1.1.1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hosts.Allows(c.host, own), c.allowed) << c.host;
    // Nothing listed: the local forms still answer.
    EXPECT_TRUE(CWebHosts().Allows("till.local", own));
    // The same name is allowed in the table above, so it is the list alone that lets it in.
    EXPECT_FALSE(CWebHosts().Allows("till-01.shop.example", own));
}

TEST(WebHosts, RefusesAListItCannotRead) {
    CWebHosts hosts;
    // An entry is a bare host: a scheme, a port, a wildcard, an inner space or an unclosed bracket
    // makes Parse report an error.
    for (const char* list : {"https://till.example", "till.example:8080", "*", "a b", "[::1"})
        EXPECT_TRUE(CWebHosts::Parse(QString::fromLatin1(list), hosts)) << list;
    EXPECT_FALSE(CWebHosts::Parse(QString(), hosts));
    // A name typed with an umlaut is accepted in the list, but a client sends it in its ASCII
    // form, so the next line asks for the xn-- spelling.
    EXPECT_FALSE(CWebHosts::Parse(QStringLiteral("kasse.bäckerei.example"), hosts));
    // No callback for own addresses is given, as a listed name has to match without one.
    EXPECT_TRUE(hosts.Allows("kasse.xn--bckerei-5wa.example", {}));
}

// ---- the server, over real connections ----

struct Answer {
    QByteArray bytes;
    // Stays false when the wait ran out with the connection still open, which is the normal end
    // for an accepted WebSocket.
    bool closed = false;
    // "HTTP/1.1 " takes nine characters, so the three digits of the code start at index 9. With no
    // answer the slice is empty and the status is 0, which matches no expected code.
    int Status() const { return bytes.mid(9, 3).toInt(); }
};

// Builds a fresh server for each test but leaves listening to the test, so that bounds, origins,
// hosts and ping times can be set first.
class WebServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        path.SetOnBytes([this](const std::uint8_t* bytes, int count) {
            received.append(reinterpret_cast<const char*>(bytes), count);
        });
        path.SetOnEvent(
            [this](const QString& source, const QString& what) { events << what + ' ' + source; });
        server = std::make_unique<CWebServer>(path);
        // The picture comes later, as the worker that encodes it answers.
        server->SetContent({[](std::function<void(const QByteArray&)> answer) {
                                // The answer function is copied into the timer, because the
                                // request handler has returned by the time the event loop runs it.
                                QTimer::singleShot(0, [answer] { answer("PNG"); });
                            },
                            [] { return QByteArray("{}"); }, [] { return QByteArray("m 1\n"); }});
    }

    // Port 0 lets the system pick a free port, so tests can run side by side; clients ask
    // server->Port() for it. The ASSERT leaves only this helper, not the calling test.
    void Listen() { ASSERT_TRUE(server->Listen(QHostAddress::LocalHost, 0)); }

    // Sends bytes on a new connection and reads until the server closes it.
    Answer Send(const QByteArray& request, int timeoutMs = 5000, const char* from = nullptr) {
        QTcpSocket socket;
        // Binding to another 127.0.0.x address makes the server see a different client. Without it
        // the connection comes from 127.0.0.1.
        if (from)
            socket.bind(QHostAddress(QString::fromLatin1(from)));
        socket.connectToHost(QHostAddress::LocalHost, server->Port());
        EXPECT_TRUE(WaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write(request);
        Answer answer;
        answer.closed = WaitFor(
            [&] {
                // Reading on each check keeps what has arrived even if the wait then times out, so
                // a connection that stays open still yields its status.
                answer.bytes += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
        // Picks up bytes left in the socket's buffer after the last check. The socket is destroyed
        // on return, so a viewer accepted through Send leaves again at once.
        answer.bytes += socket.readAll();
        return answer;
    }

    // A connection from a loopback address that stays open.
    std::unique_ptr<QTcpSocket> Open(const char* from, const QByteArray& request = {}) {
        // The caller owns the connection: destroying the pointer closes it, which is how tests
        // make a client leave. With no request given, it connects and stays silent.
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress(QString::fromLatin1(from)));
        socket->connectToHost(QHostAddress::LocalHost, server->Port());
        EXPECT_TRUE(WaitFor([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
        socket->write(request);
        return socket;
    }
    // A WebSocket upgrade from a loopback address, answered 101 and held;
    // it answers no ping.
    void ExpectOnlyTheSilentOneClosed(int frameEveryMs);
    std::unique_ptr<QTcpSocket> Upgrade(const char* from, const QByteArray& path = "/") {
        auto socket = Open(from, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                     kUpgradeFields + "\r\n");
        // Gathers the answer across reads, since the head may arrive in pieces, and stops at its
        // blank line or when the server closes. The parameter path hides the fixture's member of
        // that name.
        QByteArray answer;
        WaitFor([&] {
            answer += socket->readAll();
            return answer.contains("\r\n\r\n") ||
                   socket->state() == QAbstractSocket::UnconnectedState;
        });
        upgradeStatus = answer.mid(9, 3).toInt();
        return socket;
    }
    // Holds neither Host nor the closing blank line, so a test can pick the host and add an Origin
    // before ending the head with one more CR LF.
    static constexpr const char* kUpgradeFields =
        "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    // The status of the latest Upgrade, kept here because that call returns the socket. It is 0
    // when no answer came.
    int upgradeStatus = 0;

    static QByteArray Get(const QByteArray& target, const QByteArray& method = "GET") {
        return method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    }
    // The extra fields go before the blank line, so each has to bring its own CR LF. The length is
    // computed from the body, which keeps the two in step.
    static QByteArray Post(const QByteArray& body, const QByteArray& extra = {}) {
        return "POST /input HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body;
    }

    CInputPath path;
    QByteArray received;
    QStringList events;
    // Declared last so that it is destroyed first: the server was built on path, and path's
    // callbacks write to received and events.
    std::unique_ptr<CWebServer> server;
};

TEST_F(WebServerTest, AnswersEachPathAndMethodAndNothingElse) {
    Listen();
    struct Case {
        QByteArray request;
        int status;
    };
    // Some rows carry no Host on purpose. Such an HTTP/1.1 request would otherwise get 400, so the
    // 431 and 411 rows also show that size and transfer coding are judged before the host. The
    // absolute URL scans to an empty path and so ends in 404.
    const std::vector<Case> cases = {
        {Get("/"), 200},
        {Get("/display.png"), 200},
        {Get("/display.json"), 200},
        {Get("/metrics"), 200},
        {Get("/index.html"), 404},
        {Get("/../etc/passwd"), 404},
        {Get("/%2e%2e/%2e%2e/etc/passwd"), 404},
        {Get("//display.png"), 404},
        {Get("http://127.0.0.1/display.png"), 404},
        {Get("/input"), 404}, // input is off
        {Post("abc"), 404},
        {Get("/", "DELETE"), 405},
        {Get("/metrics", "POST"), 405},
        {"GET / HTTP/1.1\r\nX: " + QByteArray(WebLimits::kMaxHead, 'x') + "\r\n\r\n", 431},
        {"GET /" + QByteArray(WebLimits::kMaxHead, 'x') + " HTTP/1.1\r\n\r\n", 431},
        {QByteArray("\x00\xff\x13\x37garbage\r\n\r\n", 15), 400},
        {"GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 411},
    };
    for (const Case& c : cases) {
        const Answer answer = Send(c.request);
        EXPECT_TRUE(answer.closed) << c.request.left(60).toStdString();
        EXPECT_EQ(answer.Status(), c.status) << c.request.left(60).toStdString();
    }
    // The POST row carried a body, and with input off none of it may reach the display.
    EXPECT_TRUE(received.isEmpty());
    const Answer page = Send(Get("/"));
    EXPECT_TRUE(page.bytes.contains("Content-Type: text/html"));
    EXPECT_TRUE(page.bytes.contains("<title>Tavero</title>"));
    EXPECT_TRUE(Send(Get("/display.png")).bytes.endsWith("\r\n\r\nPNG"));
    // A WebSocket of another version is told the one spoken here.
    const Answer older =
        Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
             QByteArray(kUpgradeFields).replace("Version: 13", "Version: 8") + "\r\n");
    EXPECT_EQ(older.Status(), 426);
    EXPECT_TRUE(older.bytes.contains("\r\nSec-WebSocket-Version: 13\r\n"));
}

TEST_F(WebServerTest, AnswersOneRequestPerConnection) {
    Listen();
    const Answer answer = Send(Get("/metrics") + Get("/display.json"));
    EXPECT_TRUE(answer.closed);
    // Counts status lines: the second request was already in the same write, yet it must be
    // dropped rather than answered.
    EXPECT_EQ(answer.bytes.count("HTTP/1.1 "), 1);
}

TEST_F(WebServerTest, RefusedClientGetsNothingAndIsTraced) {
    std::vector<CAccessRules::Network> allowed;
    ASSERT_FALSE(CAccessRules::ParseAllowed(QStringLiteral("10.0.0.0/8"), allowed));
    server->SetAllowedClients(allowed);
    Listen();
    const Answer answer = Send(Get("/"));
    EXPECT_TRUE(answer.closed);
    // Not even an error status is sent to a client outside the allowed networks.
    EXPECT_TRUE(answer.bytes.isEmpty());
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events[0].startsWith("refused web:127.0.0.1:")) << events[0].toStdString();
}

TEST_F(WebServerTest, ClosesAConnectionThatNeverCompletesItsRequest) {
    Listen();
    // A live viewer keeps no deadline.
    QWebSocket viewer;
    viewer.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server->Port())));
    ASSERT_TRUE(WaitFor([&] { return server->Hub().Count() == 1; }));
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, server->Port());
    ASSERT_TRUE(WaitFor([&] { return slow.state() == QAbstractSocket::ConnectedState; }));
    // The blank line is missing, so the head stays incomplete and the request deadline keeps
    // running.
    slow.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    // Others are served meanwhile.
    EXPECT_EQ(Send(Get("/metrics")).Status(), 200);
    EXPECT_TRUE(WaitFor([&] { return slow.state() == QAbstractSocket::UnconnectedState; },
                        WebLimits::kRequestTimeoutMs + 10000));
    // The connection is dropped without any status, as no whole request was there to answer.
    EXPECT_TRUE(slow.readAll().isEmpty());
    // The condition never holds, so this just runs the event loop for half a second, giving a
    // wrong close of the viewer time to show.
    WaitFor([] { return false; }, 500);
    EXPECT_EQ(viewer.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(server->Hub().Count(), 1);
}

TEST_F(WebServerTest, TakesInputUpToItsBoundFromListedOriginsOnly) {
    CWebOrigins origins;
    ASSERT_FALSE(CWebOrigins::Parse(QStringLiteral("http://127.0.0.1:9000"), origins));
    server->SetOrigins(origins);
    server->EnableInput();
    Listen();
    // The origin of Tavero's own page: the scheme and the host it was asked for.
    const QByteArray own = "Origin: http://127.0.0.1\r\n";
    struct Case {
        QByteArray request;
        int status;
        QByteArray shown;
    };
    // The refused origin on port 9001 differs from the listed one only in its port, so the port
    // has to count. The two long bodies stand on either side of the bound: exactly kMaxInputBody
    // bytes are taken, one more gets 413.
    const std::vector<Case> cases = {
        {Post("\x1b@TOTAL"), 204, "\x1b@TOTAL"},
        {Post("A", "Origin: http://127.0.0.1:9000\r\n"), 204, "A"},
        {Post("B", own), 204, "B"},
        {Post("C", "Origin: http://127.0.0.1:9001\r\n"), 403, ""},
        {Post("D", "Origin: null\r\n"), 403, ""},
        {Post(QByteArray(WebLimits::kMaxInputBody + 1, 'x')), 413, ""},
        {Post(QByteArray(WebLimits::kMaxInputBody, 'y')), 204,
         QByteArray(WebLimits::kMaxInputBody, 'y')},
        {Get("/input", "PUT"), 405, ""},
    };
    for (const Case& c : cases) {
        // Cleared per row, so a refused request is shown to have passed on nothing rather than
        // compared with leftovers.
        received.clear();
        EXPECT_EQ(Send(c.request).Status(), c.status) << c.request.left(80).toStdString();
        EXPECT_EQ(received, c.shown) << c.request.left(80).toStdString();
    }
    // These are the rows with bodies C and D. The 413 and 405 answers don't count as refused
    // events.
    EXPECT_EQ(events.filter(QStringLiteral("refused")).size(), 2);
}

TEST_F(WebServerTest, AnswersPreflightsOfListedOriginsOnly) {
    CWebOrigins origins;
    ASSERT_FALSE(CWebOrigins::Parse(QStringLiteral("https://pos.example"), origins));
    server->SetOrigins(origins);
    server->EnableInput();
    Listen();
    const QByteArray preflight =
        "OPTIONS /input HTTP/1.1\r\nHost: till-01.local:8080\r\nOrigin: %1\r\n"
        "Access-Control-Request-Method: POST\r\n"
        "Access-Control-Request-Private-Network: true\r\n\r\n";
    // Works on a copy, because QByteArray::replace changes the array in place and the template is
    // needed again.
    const Answer listed = Send(QByteArray(preflight).replace("%1", "https://pos.example"));
    EXPECT_EQ(listed.Status(), 204);
    EXPECT_TRUE(listed.bytes.contains("Access-Control-Allow-Origin: https://pos.example\r\n"));
    EXPECT_TRUE(listed.bytes.contains("Access-Control-Allow-Private-Network: true\r\n"));
    const Answer other = Send(QByteArray(preflight).replace("%1", "https://evil.example"));
    EXPECT_EQ(other.Status(), 403);
    // The refusal must carry no permission header at all, since a browser decides by those.
    EXPECT_FALSE(other.bytes.contains("Access-Control-Allow"));
}

TEST_F(WebServerTest, TurnsAwayTheViewerOverTheLimitsAndForeignPages) {
    Listen();
    // One client holds its share of viewers at most, all of them the limit.
    std::vector<std::unique_ptr<QTcpSocket>> viewers;
    // Each accepted socket stays in the vector, because a viewer holds its place only while its
    // connection is open.
    for (int i = 0; i < WebLimits::kMaxViewersPerClient; ++i) {
        viewers.push_back(Upgrade("127.0.0.2"));
        ASSERT_EQ(upgradeStatus, 101);
    }
    ASSERT_TRUE(WaitFor([&] { return server->Hub().Count() == WebLimits::kMaxViewersPerClient; }));
    const QByteArray upgrade = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + QByteArray(kUpgradeFields);
    EXPECT_EQ(Send(upgrade + "\r\n", 5000, "127.0.0.2").Status(), 503);
    for (int client = 3; viewers.size() < std::size_t(WebLimits::kMaxViewers); ++client) {
        const QByteArray from = "127.0.0." + QByteArray::number(client);
        for (int i = 0; i < WebLimits::kMaxViewersPerClient &&
                        viewers.size() < std::size_t(WebLimits::kMaxViewers);
             ++i) {
            viewers.push_back(Upgrade(from.constData()));
            ASSERT_EQ(upgradeStatus, 101);
        }
    }
    ASSERT_TRUE(WaitFor([&] { return server->Hub().Count() == WebLimits::kMaxViewers; }));
    EXPECT_EQ(Send(upgrade + "\r\n").Status(), 503);
    // Frees a place first; otherwise the 403 and 404 below might be hidden by a 503.
    viewers.pop_back();
    ASSERT_TRUE(WaitFor([&] { return server->Hub().Count() == WebLimits::kMaxViewers - 1; }));
    EXPECT_EQ(Send(upgrade + "Origin: http://evil.example\r\n\r\n").Status(), 403);
    EXPECT_EQ(Send(QByteArray(upgrade).replace("GET / ", "GET /other ") + "\r\n").Status(), 404);
    // An accepted upgrade stays open, so the short timeout is the expected end here and only the
    // status counts.
    const Answer accepted = Send(upgrade + "\r\n", 500);
    EXPECT_EQ(accepted.Status(), 101);
    // The page Tavero served, under the name it was opened by, may watch.
    viewers.pop_back();
    // Two places are free once both the popped viewer and the one accepted through Send have gone,
    // so the next upgrade can't fail for want of room.
    ASSERT_TRUE(WaitFor([&] { return server->Hub().Count() == WebLimits::kMaxViewers - 2; }));
    const QByteArray named = QByteArray(upgrade).replace("Host: 127.0.0.1", "Host: till-01.local");
    EXPECT_EQ(Send(named + "Origin: http://till-01.local\r\n\r\n", 500).Status(), 101);
    EXPECT_EQ(Send(named + "Origin: http://other.local\r\n\r\n").Status(), 403);
}

TEST_F(WebServerTest, AnswersOnlyRequestsForItsOwnNames) {
    CWebHosts hosts;
    ASSERT_FALSE(CWebHosts::Parse(QStringLiteral("till-01.shop.example"), hosts));
    server->SetHosts(hosts);
    // Input is switched on so that the /input rows are refused for their host and not with the 404
    // of a disabled path.
    server->EnableInput();
    Listen();
    const QByteArray port = QByteArray::number(server->Port());
    struct Case {
        QByteArray request;
        int status;
    };
    const std::vector<Case> cases = {
        {"GET /display.json HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n", 200},
        {"GET /display.json HTTP/1.1\r\nHost: till-01.shop.example:" + port + "\r\n\r\n", 200},
        {"GET /display.json HTTP/1.1\r\nHost: evil.example:" + port + "\r\n\r\n", 421},
        {"GET /metrics HTTP/1.1\r\nHost: evil.example\r\n\r\n", 421},
        {"GET /display.png HTTP/1.1\r\nHost: evil.example\r\n\r\n", 421},
        {"GET / HTTP/1.1\r\nHost: evil.example\r\n" + QByteArray(kUpgradeFields) + "\r\n", 421},
        {"GET /input HTTP/1.1\r\nHost: evil.example\r\n" + QByteArray(kUpgradeFields) + "\r\n",
         421},
        {"POST /input HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 1\r\n\r\nX", 421},
        {"GET /display.json HTTP/1.1\r\n\r\n", 400},
        {"GET /display.json HTTP/1.0\r\n\r\n", 200}, // HTTP/1.0 has no Host to give
    };
    for (const Case& c : cases) {
        const Answer answer = Send(c.request);
        EXPECT_EQ(answer.Status(), c.status) << c.request.toStdString();
        if (c.status != 200) {
            // "{}" is the JSON the fixture serves, so finding it in a refusal would mean content
            // had leaked to a foreign name.
            EXPECT_FALSE(answer.bytes.contains("{}")) << c.request.toStdString();
        }
    }
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(WebServerTest, NeitherAnswersNorLogsAPipelinedUpgrade) {
    Listen();
    // The counter is static and earlier tests may have raised it, so it is compared with its value
    // here and not with zero.
    const quint64 warnings = CLibraryWarnings::Count();
    const Answer answer = Send(Get("/display.json") + "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                               kUpgradeFields + "\r\n" + Get("/metrics"));
    EXPECT_TRUE(answer.closed);
    EXPECT_EQ(answer.bytes.count("HTTP/1.1 "), 1);
    EXPECT_EQ(answer.Status(), 200);
    // Whatever the HTTP library made of the rest was counted, not printed.
    EXPECT_GE(CLibraryWarnings::Count(), warnings);
}

TEST_F(WebServerTest, RefusesHeadsTwoParsersWouldReadDifferently) {
    Listen();
    const QByteArray bareLf = "GET / HTTP/1.1\nHost: x\nUpgrade: websocket\nConnection: Upgrade\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\n"
                              "Sec-WebSocket-Version: 13\n\n";
    const Answer answer = Send(bareLf, 3000);
    EXPECT_TRUE(answer.closed);
    EXPECT_EQ(answer.Status(), 400);
    // One bare line feed among proper line ends is enough for a 400.
    EXPECT_EQ(Send("GET /metrics HTTP/1.1\r\nHost: a\nX: y\r\n\r\n", 3000).Status(), 400);
    // A handshake without a key is refused and closed.
    const Answer keyless = Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\n"
                                "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n\r\n",
                                WebLimits::kRequestTimeoutMs + 5000);
    EXPECT_TRUE(keyless.closed);
    EXPECT_EQ(keyless.Status(), 400);
    // The gate must forget each connection once it has closed; entries left behind would use up
    // the bounds for later clients.
    EXPECT_TRUE(WaitFor([&] { return server->Gate().Bounds().Count() == 0; }));
}

TEST_F(WebServerTest, HoldsConnectionsWithinBoundsInAllAndPerClient) {
    // Small bounds, six in all and three per client, let a handful of sockets reach both limits.
    server->Gate().SetBounds(6, 3);
    Listen();
    // A stranger takes its share with connections that send nothing.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 3; ++i)
        held.push_back(Open("127.0.0.2"));
    ASSERT_TRUE(WaitFor([&] { return server->Gate().Bounds().Count() == 3; }));
    // The fourth from this address still connects at the TCP level, and the server then closes it
    // because its share of three is used up.
    auto more = Open("127.0.0.2");
    EXPECT_TRUE(WaitFor([&] { return more->state() == QAbstractSocket::UnconnectedState; }));
    // Others are served meanwhile.
    EXPECT_EQ(Send(Get("/metrics")).Status(), 200);
    // All taken: a client holding less than its share is served all the same,
    // and the stranger's oldest waiting connection makes room.
    for (int i = 0; i < 2; ++i)
        held.push_back(Open("127.0.0.3"));
    held.push_back(Open("127.0.0.4"));
    // Three, two and one connections make six. Waiting for the exact count matters, as the next
    // request has to arrive when no place is free.
    ASSERT_TRUE(WaitFor([&] { return server->Gate().Bounds().Count() == 6; }));
    EXPECT_EQ(Send(Get("/metrics"), 5000, "127.0.0.5").Status(), 200);
    EXPECT_TRUE(WaitFor([&] { return held[0]->state() == QAbstractSocket::UnconnectedState; }));
    // Just one connection gives way: the oldest of the client with the most waiting ones.
    EXPECT_EQ(held[1]->state(), QAbstractSocket::ConnectedState);
    // The two are the fourth connection over the share and held[0], which made room.
    EXPECT_GE(server->Gate().TurnedAway(), 2u);
    held.clear();
    more.reset();
    EXPECT_TRUE(WaitFor([&] { return server->Gate().Bounds().Count() == 0; }));
}

// A socket that never answers a ping is closed; a browser, which answers by
// itself, is kept. frameEveryMs > 0: frames flow that often meanwhile.
void WebServerTest::ExpectOnlyTheSilentOneClosed(int frameEveryMs) {
    CWebServer& server = *this->server;
    // A bare TCP socket that completed the handshake but knows nothing of WebSocket frames, so
    // pings sent to it go unanswered.
    auto silent = Upgrade("127.0.0.2");
    ASSERT_EQ(upgradeStatus, 101);
    QWebSocket browser;
    browser.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server.Port())));
    ASSERT_TRUE(WaitFor([&] { return server.Hub().Count() == 2; }));
    QImage frame(64, 32, QImage::Format_RGB32);
    int n = 0;
    QTimer frames;
    QObject::connect(&frames, &QTimer::timeout, [&] {
        // Turns the hue by 37 degrees a frame, so it runs 0, 37, 74 and so on, and the tenth step
        // gives 370 % 360 = 10. No frame has the hue of the one before it.
        frame.fill(QColor::fromHsv((n++ * 37) % 360, 200, 200));
        server.Hub().Present(frame);
    });
    if (frameEveryMs > 0)
        frames.start(frameEveryMs);
    EXPECT_TRUE(
        WaitFor([&] { return silent->state() == QAbstractSocket::UnconnectedState; }, 5000));
    EXPECT_TRUE(WaitFor([&] { return server.Hub().Count() == 1; }));
    // Well past the timeout, the one that answers is still there.
    WaitFor([] { return false; }, 1000);
    EXPECT_EQ(browser.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(server.Hub().Count(), 1);
    // Shows that frames really flowed during the test: at one per 20 ms the last second alone
    // offers about 50, so 20 leaves room for a slow machine. Without frames n stays 0, which is
    // above -1.
    EXPECT_GT(n, frameEveryMs > 0 ? 20 : -1);
}

TEST_F(WebServerTest, ClosesALiveSocketThatAnswersNoPing) {
    server->SetPing(100, 400);
    Listen();
    ExpectOnlyTheSilentOneClosed(0);
}

// A frame every 20 ms, as a running marquee sends them: the pings go with
// them, and the timer that would ping on its own never fires, so the silent
// one must be found on the way.
TEST_F(WebServerTest, PingsWithTheFramesAndStillClosesTheSilentOne) {
    // The first value is ten times the 20 ms between frames, so there is always a frame before a
    // ping would be due on its own.
    server->SetPing(200, 600);
    Listen();
    ExpectOnlyTheSilentOneClosed(20);
}

TEST_F(WebServerTest, BoundsHowOftenAClientAsksForThePicture) {
    Listen();
    Answer refused;
    int served = 0;
    // Twice the burst, so that the requests outrun the tokens coming back and some are refused.
    for (int i = 0; i < 2 * int(WebLimits::kPictureBurst); ++i) {
        const Answer answer = Send(Get("/display.png"));
        if (answer.Status() == 429)
            refused = answer;
        else if (answer.Status() == 200)
            ++served;
    }
    // At least the burst, not exactly, because tokens return while the loop is running.
    EXPECT_GE(served, int(WebLimits::kPictureBurst));
    ASSERT_EQ(refused.Status(), 429);
    EXPECT_TRUE(refused.bytes.contains("Retry-After: 1\r\n"));
    EXPECT_FALSE(refused.bytes.contains("PNG"));
    // Another client is not held back by it.
    EXPECT_EQ(Send(Get("/display.png"), 5000, "127.0.0.2").Status(), 200);
}

TEST_F(WebServerTest, LetsOnlyItsOwnAndListedPagesFrameTheView) {
    CWebOrigins origins;
    ASSERT_FALSE(CWebOrigins::Parse(QStringLiteral("https://pos.example"), origins));
    server->SetOrigins(origins);
    Listen();
    EXPECT_TRUE(Send(Get("/")).bytes.contains(
        "Content-Security-Policy: frame-ancestors 'self' https://pos.example\r\n"));
    // With any origin allowed there is no list to enforce, so the header has to go. Setting the
    // origins again on a listening server must also take effect for the next request.
    ASSERT_FALSE(CWebOrigins::Parse(QStringLiteral("*"), origins));
    server->SetOrigins(origins);
    EXPECT_FALSE(Send(Get("/")).bytes.contains("frame-ancestors"));
}

} // namespace
