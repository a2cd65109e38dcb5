#include "CAccessRules.h"
#include "CInputPath.h"
#include "CRequestHead.h"
#include "CViewerHub.h"
#include "CWebOrigins.h"
#include "CWebServer.h"
#include "EventLoopWait.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// ---- the head of a request, as the gate reads it ----

struct HeadCase {
    const char* name;
    QByteArray bytes;
    CRequestHead::Status status;
    QByteArray path;
};

TEST(RequestHead, ReadsOnlyWhatItMustAndRefusesTheRest) {
    using S = CRequestHead::Status;
    const std::vector<HeadCase> cases = {
        {"plain GET", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", S::Complete, "/"},
        {"query kept out of the path", "GET /display.json?x=1 HTTP/1.1\r\n\r\n", S::Complete,
         "/display.json"},
        {"bare line feeds", "GET /metrics HTTP/1.0\nHost: a\n\n", S::Complete, "/metrics"},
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
        EXPECT_EQ(head.path, c.path) << c.name;
    }
}

TEST(RequestHead, FindsTheFieldsThatChooseTheWay) {
    const QByteArray bytes =
        "GET /input HTTP/1.1\r\nHost: till:8080\r\nConnection: Upgrade\r\nUPGRADE: WebSocket\r\n"
        "origin: https://pos.example\r\nContent-Length: 0012\r\n\r\nbody";
    const CRequestHead head = CRequestHead::Scan(bytes);
    ASSERT_EQ(head.status, CRequestHead::Status::Complete);
    EXPECT_TRUE(head.webSocket);
    EXPECT_TRUE(head.hasOrigin);
    EXPECT_EQ(head.origin, "https://pos.example");
    EXPECT_EQ(head.host, "till:8080");
    EXPECT_EQ(head.contentLength, 12);
    EXPECT_EQ(bytes.mid(head.headSize), "body");
    EXPECT_FALSE(CRequestHead::Scan("GET / HTTP/1.1\r\nUpgrade: h2c\r\n\r\n").webSocket);
}

// ---- the server, over real connections ----

struct Answer {
    QByteArray bytes;
    bool closed = false;
    int Status() const { return bytes.mid(9, 3).toInt(); }
};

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
                                QTimer::singleShot(0, [answer] { answer("PNG"); });
                            },
                            [] { return QByteArray("{}"); }, [] { return QByteArray("m 1\n"); }});
    }

    void Listen() { ASSERT_TRUE(server->Listen(QHostAddress::LocalHost, 0)); }

    // Sends bytes on a new connection and reads until the server closes it.
    Answer Send(const QByteArray& request, int timeoutMs = 5000) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->Port());
        EXPECT_TRUE(WaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write(request);
        Answer answer;
        answer.closed = WaitFor(
            [&] {
                answer.bytes += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
        answer.bytes += socket.readAll();
        return answer;
    }

    static QByteArray Get(const QByteArray& target, const QByteArray& method = "GET") {
        return method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    }
    static QByteArray Post(const QByteArray& body, const QByteArray& extra = {}) {
        return "POST /input HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body;
    }

    CInputPath path;
    QByteArray received;
    QStringList events;
    std::unique_ptr<CWebServer> server;
};

TEST_F(WebServerTest, AnswersEachPathAndMethodAndNothingElse) {
    Listen();
    struct Case {
        QByteArray request;
        int status;
    };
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
    EXPECT_TRUE(received.isEmpty());
    const Answer page = Send(Get("/"));
    EXPECT_TRUE(page.bytes.contains("Content-Type: text/html"));
    EXPECT_TRUE(page.bytes.contains("<title>Tavero</title>"));
    EXPECT_TRUE(Send(Get("/display.png")).bytes.endsWith("\r\n\r\nPNG"));
}

TEST_F(WebServerTest, AnswersOneRequestPerConnection) {
    Listen();
    const Answer answer = Send(Get("/metrics") + Get("/display.json"));
    EXPECT_TRUE(answer.closed);
    EXPECT_EQ(answer.bytes.count("HTTP/1.1 "), 1);
}

TEST_F(WebServerTest, RefusedClientGetsNothingAndIsTraced) {
    std::vector<CAccessRules::Network> allowed;
    ASSERT_FALSE(CAccessRules::ParseAllowed(QStringLiteral("10.0.0.0/8"), allowed));
    server->SetAllowedClients(allowed);
    Listen();
    const Answer answer = Send(Get("/"));
    EXPECT_TRUE(answer.closed);
    EXPECT_TRUE(answer.bytes.isEmpty());
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events[0].startsWith("refused web:127.0.0.1:")) << events[0].toStdString();
}

TEST_F(WebServerTest, ClosesAConnectionThatNeverCompletesItsRequest) {
    Listen();
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, server->Port());
    ASSERT_TRUE(WaitFor([&] { return slow.state() == QAbstractSocket::ConnectedState; }));
    slow.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    // Others are served meanwhile.
    EXPECT_EQ(Send(Get("/metrics")).Status(), 200);
    EXPECT_TRUE(WaitFor([&] { return slow.state() == QAbstractSocket::UnconnectedState; },
                        WebLimits::kRequestTimeoutMs + 10000));
    EXPECT_TRUE(slow.readAll().isEmpty());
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
        received.clear();
        EXPECT_EQ(Send(c.request).Status(), c.status) << c.request.left(80).toStdString();
        EXPECT_EQ(received, c.shown) << c.request.left(80).toStdString();
    }
    EXPECT_EQ(events.filter(QStringLiteral("refused")).size(), 2);
}

TEST_F(WebServerTest, AnswersPreflightsOfListedOriginsOnly) {
    CWebOrigins origins;
    ASSERT_FALSE(CWebOrigins::Parse(QStringLiteral("https://pos.example"), origins));
    server->SetOrigins(origins);
    server->EnableInput();
    Listen();
    const QByteArray preflight =
        "OPTIONS /input HTTP/1.1\r\nHost: 192.168.1.5:8080\r\nOrigin: %1\r\n"
        "Access-Control-Request-Method: POST\r\n"
        "Access-Control-Request-Private-Network: true\r\n\r\n";
    const Answer listed = Send(QByteArray(preflight).replace("%1", "https://pos.example"));
    EXPECT_EQ(listed.Status(), 204);
    EXPECT_TRUE(listed.bytes.contains("Access-Control-Allow-Origin: https://pos.example\r\n"));
    EXPECT_TRUE(listed.bytes.contains("Access-Control-Allow-Private-Network: true\r\n"));
    const Answer other = Send(QByteArray(preflight).replace("%1", "https://evil.example"));
    EXPECT_EQ(other.Status(), 403);
    EXPECT_FALSE(other.bytes.contains("Access-Control-Allow"));
}

TEST_F(WebServerTest, TurnsAwayTheViewerOverTheLimitAndForeignPages) {
    Listen();
    const QUrl url(QStringLiteral("ws://127.0.0.1:%1/").arg(server->Port()));
    std::vector<std::unique_ptr<QWebSocket>> viewers;
    for (int i = 0; i < WebLimits::kMaxViewers; ++i) {
        viewers.push_back(std::make_unique<QWebSocket>());
        viewers.back()->open(url);
    }
    ASSERT_TRUE(WaitFor([&] { return server->Hub().Count() == WebLimits::kMaxViewers; }));
    const QByteArray upgrade =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    EXPECT_EQ(Send(upgrade + "\r\n").Status(), 503);
    viewers.pop_back();
    ASSERT_TRUE(WaitFor([&] { return server->Hub().Count() == WebLimits::kMaxViewers - 1; }));
    EXPECT_EQ(Send(upgrade + "Origin: http://evil.example\r\n\r\n").Status(), 403);
    EXPECT_EQ(Send(QByteArray(upgrade).replace("GET / ", "GET /other ") + "\r\n").Status(), 404);
    const Answer accepted = Send(upgrade + "\r\n", 500);
    EXPECT_EQ(accepted.Status(), 101);
    // The page Tavero served, under the name it was opened by, may watch.
    const QByteArray named = QByteArray(upgrade).replace("Host: 127.0.0.1", "Host: till-01.shop");
    EXPECT_EQ(Send(named + "Origin: http://till-01.shop\r\n\r\n", 500).Status(), 101);
    EXPECT_EQ(Send(named + "Origin: http://other.shop\r\n\r\n").Status(), 403);
}

} // namespace
