// Web input: which pages may send, the headers that let them, and the bytes
// of POSTs and WebSockets on their way through the input path.

#include "CDisplaySurface.h"
#include "CInputPath.h"
#include "CUnicodeConverter.h"
#include "CVNTPD.h"
#include "CWebCors.h"
#include "CWebInput.h"
#include "CWebOrigins.h"
#include "EventLoopWait.h"
#include "ReplayGrid.h"
#include "WebLimits.h"

#include <QPointer>
#include <QWebSocket>

#include "WebSocketListener.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Origins

struct ParseCase {
    // Read as UTF-8, because one row holds the letter ü in a host name. Latin-1 decoding would
    // turn it into two other letters and change the name being parsed.
    const char* list;
    // When false, the test checks the error and returns before it reaches the two vectors, so
    // failing rows leave them empty.
    bool ok;
    std::vector<std::string> allowed; // Origin headers the list lets in
    std::vector<std::string> refused; // and some it does not
};

// Rows with true are parsed and then asked about their allowed and refused origins. Rows with
// false must fail to parse. A list of one entry per fault keeps the cause of a failure plain: port
// 0 and port 65536 lie just outside the valid range on either side.
const ParseCase kParseCases[] = {
    {"", true, {}, {"http://127.0.0.1:8080", "null"}},
    {"https://pos.example.com, http://192.168.1.5:8080",
     true,
     {"https://pos.example.com", "http://192.168.1.5:8080"},
     {"http://pos.example.com", "https://pos.example.com:8443", "http://192.168.1.5",
      "https://192.168.1.5:8080", "https://evil.example.com", "https://pos.example.com.evil.com",
      "null", ""}},
    // Normal form: case, the default port, a bare slash, IPv6 as Qt writes it.
    {"HTTPS://POS.Example.COM:443/, http://[0:0:0:0:0:0:0:1]:80",
     true,
     {"https://pos.example.com", "https://pos.example.com:443", "http://[::1]", "HTTP://[::1]:80"},
     {"http://[::2]"}},
    {"http://bücher.example", true, {"http://xn--bcher-kva.example"}, {"http://bucher.example"}},
    {"*", true, {"https://anything.example", "null", "not even an origin"}, {}},
    {" , http://a.test:8000 ,, ", true, {"http://a.test:8000"}, {"http://a.test"}},
    {"*, http://a.test", false, {}, {}},
    {"http://a.test, *", false, {}, {}},
    {"null", false, {}, {}},
    {"ftp://a.test", false, {}, {}},
    {"a.test", false, {}, {}},
    {"http://a.test/pos", false, {}, {}},
    {"http://a.test?x=1", false, {}, {}},
    {"http://a.test#x", false, {}, {}},
    {"http://user@a.test", false, {}, {}},
    {"http://a.test:0", false, {}, {}},
    {"http://a.test:65536", false, {}, {}},
    {"http://a.test:", false, {}, {}},
    {"http://a.test:8o", false, {}, {}},
    {"http://", false, {}, {}},
    {"http://a..test", false, {}, {}},
    {"http://a test", false, {}, {}},
    {"http://[::1", false, {}, {}},
    {"http://[fe80::1%eth0]", false, {}, {}},
    {"http://[127.0.0.1]", false, {}, {}},
    // Browsers send 127.0.0.1 for these, so they could never match as written.
    {"http://127.1", false, {}, {}},
    {"http://0x7f.0.0.1", false, {}, {}},
    {"http://127.000.0.1", false, {}, {}},
    {"http://256.0.0.1", false, {}, {}},
};

// GoogleTest finds this through the namespace of its argument, so it has to stay beside ParseCase.
// Without it a failing row would be printed as raw bytes of the struct instead of its list.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"' << c.list << '"';
}

// Holds no state: each row builds its own CWebOrigins, so one row cannot affect the next.
class OriginListCases : public testing::TestWithParam<ParseCase> {};

// Runs once per row of kParseCases.
TEST_P(OriginListCases, ParsesAndAllowsExactlyTheListedOrigins) {
    const ParseCase& c = GetParam();
    CWebOrigins origins;
    // Fills the object with a known origin first. A failed parse can then be told apart from one
    // that cleared or half replaced the list.
    ASSERT_TRUE(CWebOrigins::Parse("https://before.test", origins) == std::nullopt);
    const std::optional<QString> error = CWebOrigins::Parse(QString::fromUtf8(c.list), origins);
    EXPECT_EQ(!error.has_value(), c.ok) << (error ? error->toStdString() : "");
    if (!c.ok) {
        // A bad list says what is accepted and leaves what was there as it was.
        EXPECT_TRUE(error->contains("scheme://host[:port]")) << error->toStdString();
        // The Host given here is not before.test, so only the list kept from the first parse can
        // allow this origin, not the rule for our own origin.
        EXPECT_TRUE(origins.Allows("https://before.test", "http", "127.0.0.1:1"));
        return;
    }
    EXPECT_EQ(origins.IsEmpty(), std::string(c.list).find_first_not_of(" ,") == std::string::npos);
    for (const std::string& origin : c.allowed)
        EXPECT_TRUE(origins.Allows(QByteArray::fromStdString(origin), "http", "10.9.9.9:1"))
            << origin;
    for (const std::string& origin : c.refused)
        EXPECT_FALSE(origins.Allows(QByteArray::fromStdString(origin), "http", "10.9.9.9:1"))
            << origin;
}

INSTANTIATE_TEST_SUITE_P(WebOrigins, OriginListCases, testing::ValuesIn(kParseCases));

// The error has to quote the entry that failed and not the valid one before it, so that a long
// list can be corrected from the message.
TEST(WebOrigins, ErrorNamesTheBadEntryAndTooLongAListIsRefused) {
    CWebOrigins origins;
    const std::optional<QString> error =
        CWebOrigins::Parse("http://good.test, http://bad.test/path", origins);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains("http://bad.test/path")) << error->toStdString();
    EXPECT_FALSE(error->contains("good.test")) << error->toStdString();

    QStringList many;
    // The loop includes its upper end, so it makes kMaxEntries + 1 names, one too many. Taking the
    // last away below leaves exactly the bound, which must parse.
    for (int i = 0; i <= CWebOrigins::kMaxEntries; ++i)
        many.append(QStringLiteral("http://h%1.test").arg(i));
    EXPECT_TRUE(CWebOrigins::Parse(many.join(','), origins).has_value());
    many.removeLast();
    EXPECT_FALSE(CWebOrigins::Parse(many.join(','), origins).has_value());
}

// Our own origin comes from the Host header, and only where no public name
// can have sent the page: a page of a name that now resolves to us is not ours.
TEST(WebOrigins, OwnOriginIsTheHostHeaderWhenItNamesUsLocally) {
    // With an empty list nothing is allowed by name, so each true below can come only from
    // comparing the origin with the scheme and Host of the request.
    CWebOrigins none;
    ASSERT_TRUE(CWebOrigins::Parse("", none) == std::nullopt);
    const struct {
        const char* origin;
        const char* scheme;
        const char* host;
        bool allowed;
    } cases[] = {
        {"http://127.0.0.1:8080", "http", "127.0.0.1:8080", true},
        {"https://192.168.1.5:8443", "https", "192.168.1.5:8443", true},
        {"http://192.168.1.5", "http", "192.168.1.5:80", true},
        {"http://[::1]:8080", "http", "[::1]:8080", true},
        {"http://localhost:8080", "http", "LOCALHOST:8080", true},
        {"http://till:8080", "http", "till:8080", true},
        {"http://till.local:8080", "http", "till.local:8080", true},
        {"http://till.shop.internal", "http", "till.shop.internal", true},
        {"http://till.home.arpa", "http", "till.home.arpa:80", true},
        {"http://home.arpa.example", "http", "home.arpa.example", false},
        {"http://127.0.0.1:8080", "https", "127.0.0.1:8080", false},
        {"http://127.0.0.1:8081", "http", "127.0.0.1:8080", false},
        {"http://evil.example:8080", "http", "evil.example:8080", false},
        {"http://127.0.0.1:8080", "http", "", false},
        {"http://127.0.0.1:8080", "http", "127.0.0.1:8080/x", false},
        {"null", "http", "null", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(none.Allows(c.origin, c.scheme, c.host), c.allowed) << c.origin << " " << c.host;
}

// ---------------------------------------------------------------------------
// CORS

QByteArray HeaderValue(const QList<QPair<QByteArray, QByteArray>>& headers,
                       const QByteArray& name) {
    // Stays empty if the header is absent, so a caller comparing with "" cannot tell an absent
    // header from one with an empty value.
    QByteArray value;
    int count = 0;
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            value = header.second;
            ++count;
        }
    }
    // A header that is present twice fails the calling test, since the returned value would then
    // be only the last of them.
    EXPECT_LE(count, 1) << name.toStdString();
    return value;
}

TEST(WebCors, PreflightAllowsTheOriginItsMethodsAndTheHeadersItAskedFor) {
    // The requested list splits at its commas into four names. "X-Till" and "content-type" are
    // valid; "bad header" holds a space and the last holds a line break and a colon, so both are
    // dropped. What remains is answered in lower case, with content-type first and named once.
    const auto headers = CWebCors::PreflightHeaders(
        "https://pos.example.com", " X-Till , content-type,bad header,\r\nInjected: 1", true);
    EXPECT_EQ(HeaderValue(headers, "Access-Control-Allow-Origin"), "https://pos.example.com");
    EXPECT_TRUE(HeaderValue(headers, "Access-Control-Allow-Methods").contains("POST"));
    EXPECT_EQ(HeaderValue(headers, "Access-Control-Allow-Headers"), "content-type, x-till");
    EXPECT_EQ(HeaderValue(headers, "Access-Control-Allow-Private-Network"), "true");
    EXPECT_EQ(HeaderValue(headers, "Access-Control-Max-Age").toInt(), CWebCors::kMaxAgeSeconds);
    EXPECT_TRUE(HeaderValue(headers, "Vary").contains("Origin"));
    // A line break inside a value would let the request add header lines of its own to the
    // response, so each value is searched for one.
    for (const auto& header : headers)
        EXPECT_FALSE(header.second.contains('\r') || header.second.contains('\n'));

    // The last argument is false here: the private network header must be left out, not sent with
    // another value. With no headers requested, content-type is still offered.
    const auto plain = CWebCors::PreflightHeaders("http://a.test", "", false);
    EXPECT_EQ(HeaderValue(plain, "Access-Control-Allow-Private-Network"), "");
    EXPECT_EQ(HeaderValue(plain, "Access-Control-Allow-Headers"), "content-type");

    QByteArray many;
    for (int i = 0; i < 100; ++i)
        many += "x-h" + QByteArray::number(i) + ",";
    // Names are joined by commas, so n names give n - 1 commas. The hundred requested names are
    // cut so that the total, with the content-type that is always offered, equals
    // kMaxAllowedHeaders.
    EXPECT_EQ(HeaderValue(CWebCors::PreflightHeaders("http://a.test", many, false),
                          "Access-Control-Allow-Headers")
                  .count(','),
              CWebCors::kMaxAllowedHeaders - 1);
}

TEST(WebCors, ResponseNamesTheOriginAndAnUnsendableOriginIsLeftOut) {
    const auto headers = CWebCors::ResponseHeaders("http://a.test:8000");
    EXPECT_EQ(HeaderValue(headers, "Access-Control-Allow-Origin"), "http://a.test:8000");
    EXPECT_EQ(HeaderValue(headers, "Vary"), "Origin");
    // Four values that must not be echoed: one with a line break, an empty one, one of 400 bytes
    // and one with a space. Both builders have to leave the allowing header out for each.
    for (const QByteArray& origin : {QByteArray("http://a.test\r\nSet-Cookie: x=1"), QByteArray(),
                                     QByteArray(400, 'a'), QByteArray("http://a b")}) {
        EXPECT_EQ(HeaderValue(CWebCors::ResponseHeaders(origin), "Access-Control-Allow-Origin"),
                  "");
        EXPECT_EQ(HeaderValue(CWebCors::PreflightHeaders(origin, "", true),
                              "Access-Control-Allow-Origin"),
                  "");
    }
}

// ---------------------------------------------------------------------------
// Writers

// A native display fed through the input path, with a WebSocket server on
// loopback that hands every connection to the web input.
class WebInput : public ::testing::Test {
protected:
    // Connects the parts from the display outwards and starts listening last, so the callbacks and
    // the encoder are in place before a socket can deliver bytes.
    void SetUp() override {
        pd.SetRows(2);
        pd.SetColumns(20);
        surface.SetPD(&pd);
        surface.Resize(466, 110);
        pd.SetDisplayWindow(&surface);
        ASSERT_TRUE(pd.LayoutCells(true, true));
        // Each delivery is recorded and then given to the display. Tests can therefore check the
        // raw bytes and the resulting cells separately.
        path.SetOnBytes([this](const std::uint8_t* bytes, int count) {
            received.append(reinterpret_cast<const char*>(bytes), count);
            pd.ProcessInput(bytes, count);
        });
        // Counts the resets and passes them on, so a test sees both that one happened and that the
        // display dropped its unfinished command.
        path.SetOnReset([this] {
            ++resets;
            pd.ResetInput();
        });
        path.SetOnEvent([this](const QString& source, const QString& what) {
            events.push_back((source + " " + what).toStdString());
        });
        // Text messages are turned into code page 437 before they enter the path. Binary messages
        // have no use for this, as their bytes are already what the display reads.
        input.SetEncoder(
            [](const QString& text) { return CUnicodeConverter::FromWide(text, 437); });
        // Port 0 lets the system choose a free port, so parallel test runs do not collide. Open()
        // asks the server which one it got.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    }
    void TearDown() override {
        // The surface is declared after the display and so is destroyed before it. Scrolling is
        // stopped and the pointer cleared here, so the display is not left pointing at a destroyed
        // surface.
        pd.StopScrolling();
        pd.SetDisplayWindow(nullptr);
    }

    std::unique_ptr<QWebSocket> Open() {
        auto socket = std::make_unique<QWebSocket>();
        // Taken before connecting, because the wait below looks for a rise in the count. That lets
        // a test open several sockets in turn.
        const int writers = input.WriterCount();
        socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/input").arg(server.serverPort())));
        // Both sides are waited for: the client can be connected before the server has handed its
        // end to the web input. Returning earlier would let a test read WriterCount() too soon.
        EXPECT_TRUE(WaitFor([&] {
            return socket->state() == QAbstractSocket::ConnectedState &&
                   input.WriterCount() > writers;
        }));
        return socket;
    }

    bool WaitForReceived(std::size_t size) {
        return WaitFor([&] { return received.size() >= size; });
    }

    std::string Row(int row) { return GridOf(pd)[row]; }

    // Grows over the whole test and mixes the bytes of different writers, so the sizes waited for
    // are totals and not the length of the last message.
    std::string received;
    std::vector<std::string> events;
    int resets = 0;
    CVNTPD pd;
    CDisplaySurface surface;
    CInputPath path;
    // Declared last, so gone first: nothing new arrives while the writers go.
    CWebInput input{path};
    // Passes each accepted socket straight to the web input. Being declared after it, the listener
    // is destroyed before the object its callback uses.
    WebSocketListener server{[this](CWebSocket* socket) { input.AddWriter(socket); }};
};

TEST_F(WebInput, BinaryAndTextMessagesArriveInOrderAndTextIsInTheCodePage) {
    auto ws = Open();
    // The client's local port is the port the server sees as the peer, so the name of the source
    // can be worked out from this side.
    const std::string source = "web:127.0.0.1:" + std::to_string(ws->localPort());
    ws->sendBinaryMessage(QByteArray("AB\x10", 3));
    // The two empty messages contribute no bytes, no event and no reset. They sit between the
    // halves of a command, which must still complete.
    ws->sendBinaryMessage(QByteArray());
    ws->sendTextMessage(QString());
    ws->sendBinaryMessage(QByteArray("\x02", 1));  // completes: cursor to cell 2
    ws->sendTextMessage(QString::fromUtf8("£€é")); // € is not in code page 437
    // Covers the printable characters 0x20 to 0x7E in a repeating run: 0x5F is 95 values, so byte
    // 95 starts again at 0x20. A lost or swapped byte would show in the comparison.
    std::string all(300, '\0');
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<char>(0x20 + i % 0x5F);
    ws->sendBinaryMessage(QByteArray::fromStdString(all));
    // Three bytes and one byte make the 4; the text adds 3, one byte per character although its
    // UTF-8 form has seven.
    ASSERT_TRUE(WaitForReceived(4 + 3 + all.size()));
    // £ becomes 9C, € has no place in the code page and becomes a question mark, and é becomes 82.
    // The length is given so that the string is taken as exactly seven bytes.
    EXPECT_EQ(received, std::string("AB\x10\x02\x9C?\x82", 7) + all);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], source + " connect");
    EXPECT_EQ(events[1], source + " switch");
    // The one reset comes with the switch to this writer at its first byte. Later messages of the
    // same writer must not cause another, or split commands would be lost.
    EXPECT_EQ(resets, 1);

    ws->close();
    ASSERT_TRUE(WaitFor([&] { return input.WriterCount() == 0; }));
    EXPECT_EQ(events.back(), source + " close");
}

TEST_F(WebInput, WriterReplacedMidCommandLosesItsUnfinishedCommand) {
    auto ws = Open();
    // 10 n moves the cursor; the WebSocket leaves it without n.
    ws->sendBinaryMessage(QByteArray("AB\x10", 3));
    ASSERT_TRUE(WaitForReceived(3));
    // Includes the reset made when the WebSocket became the current writer, so the checks below
    // count only the changes of writer that follow.
    const int resetsBefore = resets;
    // A TCP client takes over.
    const int tcp = path.NewWriter();
    path.Deliver(tcp, "tcp:127.0.0.1:1", reinterpret_cast<const std::uint8_t*>("CD"), 2);
    EXPECT_EQ(resets, resetsBefore + 1);
    // Completed, 10 'C' would have moved the cursor and eaten the C.
    EXPECT_EQ(Row(0), "ABCD................");

    // And back: the TCP client's unfinished command is dropped in turn.
    path.Deliver(tcp, "tcp:127.0.0.1:1", reinterpret_cast<const std::uint8_t*>("\x10"), 1);
    ws->sendTextMessage("EF");
    // Three bytes, then CD, then the lone command byte, then EF: eight in all. Dropped commands
    // are counted too, since they are recorded before the reset discards them.
    ASSERT_TRUE(WaitForReceived(8));
    EXPECT_EQ(resets, resetsBefore + 2);
    // Had the reset been missing, E would have been taken as the argument of the pending command
    // and would not appear on the display.
    EXPECT_EQ(Row(0), "ABCDEF..............");
}

TEST_F(WebInput, PostsOfOneAddressAreOneWriterUntilAnotherWrites) {
    const QHostAddress till(QStringLiteral("192.168.1.20"));
    const int start = resets;
    // Leaves the cursor command without its argument, so the next request shows whether the state
    // survives between two requests.
    input.Post(till, 50001, QByteArray("AB\x10", 3));
    // The command goes on in the next request, from a new port.
    input.Post(QHostAddress(QStringLiteral("::ffff:192.168.1.20")), 50002, "\x05X");
    // One reset for both requests: the mapped IPv6 form counts as the same address and the changed
    // port is ignored. The argument 5 moves the cursor to cell 5, counted from zero, so three
    // cells stay blank between B and X.
    EXPECT_EQ(resets, start + 1);
    EXPECT_EQ(Row(0), "AB...X..............");
    // Still names port 50001, because the second request continued the same writer and raised no
    // new switch.
    EXPECT_EQ(events.back(), "web:192.168.1.20:50001 switch");

    // Another address is another writer, and takes over; but only with bytes.
    input.Post(till, 50003, "\x10");
    input.Post(QHostAddress(QStringLiteral("10.0.0.9")), 50007, QByteArray());
    EXPECT_EQ(resets, start + 1);
    // The first address left a command open, so without a reset the Y would be its argument. It
    // appears right after the X in cell 6 instead.
    input.Post(QHostAddress(QStringLiteral("::1")), 50004, "Y");
    EXPECT_EQ(resets, start + 2);
    EXPECT_EQ(events.back(), "web:[::1]:50004 switch");
    EXPECT_EQ(Row(0), "AB...XY.............");

    // A body over the bound never reaches the display.
    const std::size_t before = received.size();
    // One byte over the bound discards the whole body, not just the excess. The next call shows
    // that the bound itself is still accepted.
    input.Post(till, 50005, QByteArray(WebLimits::kMaxInputBody + 1, 'Z'));
    EXPECT_EQ(received.size(), before);
    input.Post(till, 50006, QByteArray(WebLimits::kMaxInputBody, 'Z'));
    EXPECT_EQ(received.size(), before + WebLimits::kMaxInputBody);
}

TEST_F(WebInput, MessageOverTheBoundClosesTheWriterAndNothingOfItArrives) {
    auto ws = Open();
    ws->sendBinaryMessage("A");
    ASSERT_TRUE(WaitForReceived(1));
    // Split into small frames, so the bound on the message is what closes it.
    ws->setOutgoingFrameSize(4096);
    ws->sendBinaryMessage(QByteArray(WebLimits::kMaxInputBody + 1, 'Z'));
    // Follows the oversized message on the same socket. It must not arrive either, as the writer
    // is already being closed.
    ws->sendBinaryMessage("B");
    // The server's side and the client's side end at different times, and the close code is read
    // only once the client has finished.
    ASSERT_TRUE(WaitFor([&] { return input.WriterCount() == 0; }));
    ASSERT_TRUE(WaitFor([&] { return ws->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(ws->closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    EXPECT_EQ(received, "A");

    // A message of exactly the bound arrives whole.
    auto next = Open();
    next->setOutgoingFrameSize(4096);
    next->sendBinaryMessage(QByteArray(WebLimits::kMaxInputBody, 'Y'));
    ASSERT_TRUE(WaitForReceived(1 + WebLimits::kMaxInputBody));
    // The extra one is the A of the first writer, which stays in the recorded bytes.
    EXPECT_EQ(received.size(), 1u + WebLimits::kMaxInputBody);
}

TEST_F(WebInput, WritersBeyondTheBoundAreTurnedAwayAndTheRestStay) {
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    // Open() waits for each socket to be counted, so the loop ends with the bound exactly reached.
    for (int i = 0; i < CWebInput::kMaxWriters; ++i)
        sockets.push_back(Open());
    ASSERT_EQ(input.WriterCount(), CWebInput::kMaxWriters);
    QWebSocket extra;
    extra.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/input").arg(server.serverPort())));
    ASSERT_TRUE(WaitFor([&] { return extra.state() == QAbstractSocket::UnconnectedState; }));
    // A close code means the handshake was completed first and the socket then closed with a
    // reason, so the client learns why it was turned away.
    EXPECT_EQ(extra.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    // Only the last seven characters are compared, the length of "refused", since the source
    // before them contains a port that changes with each run.
    EXPECT_EQ(events.back().substr(events.back().size() - 7), "refused");
    EXPECT_EQ(input.WriterCount(), CWebInput::kMaxWriters);

    // Shows that turning one socket away did not disturb the oldest writer: its ten bytes still
    // arrive.
    sockets.front()->sendBinaryMessage("still here");
    ASSERT_TRUE(WaitForReceived(10));
    sockets.front()->close();
    ASSERT_TRUE(WaitFor([&] { return input.WriterCount() == CWebInput::kMaxWriters - 1; }));
}

// The web input may go while writers are still open; they go with it.
TEST_F(WebInput, WritersGoWithTheInput) {
    CInputPath other;
    // Becomes null by itself when the socket is destroyed, so it can be read after the scope
    // without touching freed memory.
    QPointer<CWebSocket> taken;
    {
        CWebInput web(other);
        WebSocketListener local([&](CWebSocket* socket) {
            taken = socket;
            web.AddWriter(socket);
        });
        ASSERT_TRUE(local.listen(QHostAddress::LocalHost, 0));
        QWebSocket client;
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(local.serverPort())));
        ASSERT_TRUE(WaitFor([&] { return web.WriterCount() == 1; }));
        // Ownership has moved to the web input: as a QObject parent it deletes the socket when it
        // is destroyed.
        EXPECT_EQ(taken->parent(), &web);
    }
    EXPECT_TRUE(taken.isNull());
}

} // namespace
