#include "CAccessRules.h"
#include "CConfiguration.h"
#include "CDataSource.h"
#include "CInputPath.h"
#include "CServerSocket.h"
#include "CTCPIPListen.h"
#include "EventLoopWait.h"
#include "SettingsRecord.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr int kTimeoutMs = 10000;

// As WaitFor, in a nested event loop of its own, as a modal dialog runs one.
bool WaitInNestedLoop(const std::function<bool()>& done, int timeoutMs = kTimeoutMs) {
    QEventLoop loop;
    bool met = false;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            met = true;
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start(1);
    loop.exec();
    return met;
}

QByteArray Pattern(int size, char salt) {
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 31 + i / 256 + salt) & 0xFF);
    return data;
}

// Points the settings file at a temporary folder for one test.
class SettingsFileOverride {
public:
    SettingsFileOverride() : m_previous(CConfiguration::GetPathOverride()) {
        CConfiguration::SetPathOverride(m_dir.filePath(QStringLiteral("Setting.ini")));
    }
    ~SettingsFileOverride() { CConfiguration::SetPathOverride(m_previous); }
    SettingsFileOverride(const SettingsFileOverride&) = delete;
    SettingsFileOverride& operator=(const SettingsFileOverride&) = delete;

    bool WritePort(int port) {
        SettingsRecord record;
        record.m_nPort = port;
        return CConfiguration::Write(QStringLiteral("Setting"), QStringLiteral("Data"), record);
    }

private:
    QString m_previous;
    QTemporaryDir m_dir;
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        source.SetOnBytesReceived([this](const std::uint8_t* bytes, int count) {
            onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
            chunks.emplace_back(reinterpret_cast<const char*>(bytes), count);
            if (afterChunk) {
                const std::function<void()> once = std::exchange(afterChunk, nullptr);
                once();
            }
        });
        source.SetOnClientConnected([this] { connectedAt.push_back(chunks.size()); });
        ASSERT_TRUE(source.Listen(QHostAddress::LocalHost, 0));
        port = source.GetServerPort();
        ASSERT_NE(port, 0);
    }

    int Connects() const { return static_cast<int>(connectedAt.size()); }

    // Everything received in chunks first up to (not including) last.
    QByteArray Received(std::size_t first = 0, std::size_t last = SIZE_MAX) const {
        QByteArray all;
        for (std::size_t i = first; i < std::min(last, chunks.size()); ++i)
            all += chunks[i];
        return all;
    }

    // Everything received since the latest accepted connection.
    QByteArray ReceivedFromLatest() const {
        return connectedAt.empty() ? Received() : Received(connectedAt.back());
    }

    // Connects and waits until the server has taken the connection.
    void Connect(QTcpSocket& client) {
        const int before = Connects();
        client.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(WaitFor([&] {
            return Connects() == before + 1 && client.state() == QAbstractSocket::ConnectedState;
        }));
    }

    static void Send(QTcpSocket& client, const QByteArray& data) {
        ASSERT_EQ(client.write(data), data.size());
        client.flush();
    }

    CDataSource source;
    quint16 port = 0;
    std::vector<QByteArray> chunks;
    std::vector<std::size_t> connectedAt; // chunk count at each accepted connection
    std::function<void()> afterChunk;     // runs once, after the next chunk
    bool onMainThread = true;
};

TEST_F(ServerTest, DeliversBytesInOrderInChunksOfAtMost1024) {
    QTcpSocket client;
    Connect(client);
    EXPECT_FALSE(source.GetClient()->isWritable());

    const int sizes[] = {1, 1023, 1024, 1025, 5000, 200000};
    for (int size : sizes) {
        SCOPED_TRACE(size);
        chunks.clear();
        const QByteArray data = Pattern(size, static_cast<char>(size));
        Send(client, data);
        ASSERT_TRUE(WaitFor([&] { return Received().size() >= size; }));
        EXPECT_EQ(Received(), data);
        for (const QByteArray& chunk : chunks) {
            EXPECT_GT(chunk.size(), 0);
            EXPECT_LE(chunk.size(), CServerSocket::kChunkSize);
        }
    }
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(Connects(), 1);
}

TEST_F(ServerTest, SecondClientReplacesFirst) {
    QTcpSocket first;
    Connect(first);
    Send(first, "aaaa");
    ASSERT_TRUE(WaitFor([&] { return Received() == "aaaa"; }));
    const QPointer<CServerSocket> firstOnServer = source.GetClient();
    ASSERT_FALSE(firstOnServer.isNull());

    // Let the first client's next bytes and the second connection reach the
    // server together, so that the replacement happens with bytes of the first
    // still unread.
    Send(first, "aaaaaaaa");
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(second.waitForConnected(kTimeoutMs));
    Send(second, "bbbb");
    Send(first, "aaaa");

    ASSERT_TRUE(WaitFor([&] {
        return Connects() == 2 && ReceivedFromLatest() == "bbbb" &&
               first.state() == QAbstractSocket::UnconnectedState && firstOnServer.isNull();
    }));
    EXPECT_EQ(second.state(), QAbstractSocket::ConnectedState);
    EXPECT_NE(source.GetClient(), nullptr);

    // Before the replacement only the first client's bytes, after it only the second's.
    const QByteArray before = Received(0, connectedAt[1]);
    EXPECT_GE(before.size(), 4);
    EXPECT_EQ(before.count('a'), before.size());
    EXPECT_EQ(ReceivedFromLatest(), "bbbb");

    Send(second, "bb");
    ASSERT_TRUE(WaitFor([&] { return ReceivedFromLatest() == "bbbbbb"; }));
}

TEST_F(ServerTest, AReplacedClientsBytesAreShownBeforeTheNewOnes) {
    // A till that sends each sale on a connection of its own, while the
    // program is too busy to look: both connections and all their bytes
    // wait before the server sees either.
    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(first.waitForConnected(kTimeoutMs));
    Send(first, "SALE 1");
    ASSERT_TRUE(first.waitForBytesWritten(kTimeoutMs) || first.bytesToWrite() == 0);
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(second.waitForConnected(kTimeoutMs));
    Send(second, "SALE 2");

    ASSERT_TRUE(WaitFor([&] { return Connects() == 2 && ReceivedFromLatest() == "SALE 2"; }));
    EXPECT_EQ(Received(), "SALE 1SALE 2");
    EXPECT_EQ(Received(0, connectedAt[1]), "SALE 1");
}

TEST_F(ServerTest, ReplacementWhileAChunkIsHandledCutsTheOldStream) {
    QTcpSocket first;
    Connect(first);
    QTcpSocket second;
    // The handler of the first chunk runs an event loop until a second client
    // has replaced the first; the rest of the first client's bytes, already
    // buffered or not, must then go nowhere, and the first socket must outlive
    // the notification it is handling.
    QPointer<CServerSocket> firstOnServer;
    bool firstOutlivedTheLoop = false;
    afterChunk = [&] {
        firstOnServer = source.GetClient();
        second.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(WaitInNestedLoop([&] { return Connects() == 2; }));
        firstOutlivedTheLoop = !firstOnServer.isNull();
    };
    Send(first, QByteArray(3000, 'a'));
    ASSERT_TRUE(WaitFor([&] { return Connects() == 2; }));
    Send(second, "bbbb");
    ASSERT_TRUE(WaitFor([&] {
        return ReceivedFromLatest() == "bbbb" &&
               first.state() == QAbstractSocket::UnconnectedState && firstOnServer.isNull();
    }));
    EXPECT_TRUE(firstOutlivedTheLoop);

    ASSERT_EQ(connectedAt[1], 1u);
    EXPECT_EQ(Received(), QByteArray(chunks[0].size(), 'a') + "bbbb");
    EXPECT_LE(chunks[0].size(), CServerSocket::kChunkSize);
}

TEST_F(ServerTest, BytesArrivingWhileAChunkIsHandledFollowInOrder) {
    QTcpSocket client;
    Connect(client);
    const QByteArray head = Pattern(3000, 1);
    const QByteArray tail = Pattern(3000, 2);
    // The handler of the first chunk sends more and lets events through until
    // the server has it buffered; no notification is left for those bytes, so
    // the read in progress must pick them up.
    afterChunk = [&] {
        Send(client, tail);
        CServerSocket* socket = source.GetClient();
        ASSERT_TRUE(WaitFor([&] {
            return socket->bytesAvailable() >= head.size() + tail.size() - chunks[0].size();
        }));
    };
    Send(client, head);
    ASSERT_TRUE(WaitFor([&] { return Received().size() >= head.size() + tail.size(); }));
    EXPECT_EQ(Received(), head + tail);
    for (const QByteArray& chunk : chunks)
        EXPECT_LE(chunk.size(), CServerSocket::kChunkSize);
}

TEST_F(ServerTest, ClientClosingDeliversItsLastBytesAndFreesTheServer) {
    {
        QTcpSocket client;
        Connect(client);
        const QPointer<CServerSocket> onServer = source.GetClient();
        Send(client, "last words");
        client.disconnectFromHost();
        ASSERT_TRUE(WaitFor([&] { return onServer.isNull(); }));
        EXPECT_EQ(Received(), "last words");
        EXPECT_EQ(source.GetClient(), nullptr);
    }
    QTcpSocket next;
    Connect(next);
    Send(next, "again");
    ASSERT_TRUE(WaitFor([&] { return ReceivedFromLatest() == "again"; }));
    EXPECT_EQ(Connects(), 2);
    EXPECT_TRUE(source.IsListening());
}

TEST_F(ServerTest, AcceptsAgainAfterAFailedAccept) {
    // A failed accept makes the listening socket stop accepting.
    CTCPIPListen* listener = source.GetListener();
    listener->pauseAccepting();
    emit listener->acceptError(QAbstractSocket::SocketResourceError);

    QTcpSocket client;
    Connect(client);
    Send(client, "x");
    ASSERT_TRUE(WaitFor([&] { return Received() == "x"; }));
}

TEST(ServerPort, PortInUseIsReportedAndNotRetried) {
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    const quint16 taken = other.serverPort();

    CDataSource source;
    EXPECT_FALSE(source.Listen(QHostAddress::LocalHost, taken));
    EXPECT_TRUE(source.IsPortInUse());
    EXPECT_FALSE(source.IsListening());
    EXPECT_EQ(source.GetServerPort(), 0);

    // One attempt for the life of the server, as the port is read once per start.
    other.close();
    EXPECT_FALSE(source.Listen(QHostAddress::LocalHost, taken));
    EXPECT_FALSE(source.Start());
    EXPECT_FALSE(source.IsListening());
}

TEST(ServerPort, ListeningOnAFreePortIsNotPortInUse) {
    CDataSource source;
    ASSERT_TRUE(source.Listen(QHostAddress::LocalHost, 0));
    EXPECT_TRUE(source.IsListening());
    EXPECT_FALSE(source.IsPortInUse());
    EXPECT_EQ(source.GetListener()->serverAddress(), QHostAddress(QHostAddress::LocalHost));
    // Later starts leave the server as it is.
    const quint16 port = source.GetServerPort();
    EXPECT_TRUE(source.Start());
    EXPECT_EQ(source.GetServerPort(), port);
}

TEST(ServerPort, PortInUseMessage) {
    const struct {
        int port;
        const char* text;
    } cases[] = {
        {6688, "IP Port=6688 is used by others application, please change ip port and restart."},
        {1, "IP Port=1 is used by others application, please change ip port and restart."},
        {65535, "IP Port=65535 is used by others application, please change ip port and restart."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDataSource::PortInUseMessage(c.port), QString::fromLatin1(c.text)) << c.port;
}

TEST(ServerPort, ReadPortTakesTheSettingsFileOrTheDefault) {
    // The test runner points the settings file at a missing file.
    EXPECT_EQ(CDataSource::ReadPort(), 6688);

    SettingsFileOverride settings;
    EXPECT_EQ(CDataSource::ReadPort(), 6688);
    ASSERT_TRUE(settings.WritePort(9100));
    EXPECT_EQ(CDataSource::ReadPort(), 9100);
}

TEST(ServerPort, StartRefusesAPortOutsideTheTcpRange) {
    SettingsFileOverride settings;
    for (int port : {0, -1, 65536, 70000}) {
        SCOPED_TRACE(port);
        ASSERT_TRUE(settings.WritePort(port));
        CDataSource source;
        EXPECT_FALSE(source.Start());
        EXPECT_FALSE(source.IsListening());
        EXPECT_FALSE(source.IsPortInUse());
        EXPECT_NE(source.GetListener(), nullptr);
    }
}

} // namespace

namespace {

TEST(AccessRules, AddressesAndNetworksAreParsedAndMatched) {
    std::vector<CAccessRules::Network> networks;
    ASSERT_EQ(CAccessRules::ParseAllowed(" 192.168.1.20, 10.0.0.0/8  ::1,fd00::/8 ", networks),
              std::nullopt);
    ASSERT_EQ(networks.size(), 4u);
    struct Case {
        const char* client;
        bool allowed;
    };
    const Case cases[] = {
        {"192.168.1.20", true},    {"192.168.1.21", false}, {"10.200.0.1", true},
        {"::ffff:10.1.2.3", true}, {"11.0.0.1", false},     {"::1", true},
        {"fd12::5", true},         {"fe80::1", false},      {"::ffff:192.168.1.20", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAccessRules::Allows(networks, QHostAddress(c.client)), c.allowed) << c.client;
    // No list: anyone.
    EXPECT_TRUE(CAccessRules::Allows({}, QHostAddress("203.0.113.9")));

    for (const char* bad : {"192.168.1.300", "10.0.0.0/33", "everyone", "10.0.0.0/8, x"}) {
        std::vector<CAccessRules::Network> kept = networks;
        const auto error = CAccessRules::ParseAllowed(bad, kept);
        ASSERT_TRUE(error.has_value()) << bad;
        EXPECT_TRUE(error->contains("192.168.1.0/24")) << error->toStdString();
        EXPECT_EQ(kept.size(), 4u) << "a refused list changes nothing";
    }
    QHostAddress address;
    EXPECT_EQ(CAccessRules::ParseListenAddress("", address), std::nullopt);
    EXPECT_EQ(address, QHostAddress(QHostAddress::Any));
    EXPECT_EQ(CAccessRules::ParseListenAddress(" ::1 ", address), std::nullopt);
    EXPECT_EQ(address, QHostAddress("::1"));
    EXPECT_TRUE(CAccessRules::ParseListenAddress("localhost", address).has_value());
    EXPECT_EQ(CAccessRules::SourceName(QHostAddress("::ffff:127.0.0.1"), 5000),
              "tcp:127.0.0.1:5000");
    EXPECT_EQ(CAccessRules::SourceName(QHostAddress("::1"), 5000), "tcp:[::1]:5000");
}

// A client that may not send, from 127.0.0.2: closed at once, without
// disturbing the client being served, and none of its bytes arrive.
TEST(AccessRules, RefusedClientIsClosedAndTheServedOneStays) {
    // The path outlives the server that feeds it.
    CInputPath path;
    CDataSource source;
    QByteArray received;
    QStringList events;
    path.SetOnBytes([&](const std::uint8_t* bytes, int count) {
        received.append(reinterpret_cast<const char*>(bytes), count);
    });
    path.SetOnEvent([&](const QString& name, const QString& what) {
        events << what + " " + name.section(':', 1, 1);
    });
    source.FeedInto(path);
    std::vector<CAccessRules::Network> allowed;
    ASSERT_EQ(CAccessRules::ParseAllowed("127.0.0.1", allowed), std::nullopt);
    source.SetAllowedClients(allowed);
    ASSERT_TRUE(source.Listen(QHostAddress::LocalHost, 0));

    QTcpSocket served;
    served.connectToHost(QHostAddress::LocalHost, source.GetServerPort());
    ASSERT_TRUE(served.waitForConnected(5000));
    served.write("AB");
    ASSERT_TRUE(WaitFor([&] { return received == "AB"; }));

    QTcpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress("127.0.0.2")));
    stranger.connectToHost(QHostAddress::LocalHost, source.GetServerPort());
    ASSERT_TRUE(stranger.waitForConnected(5000));
    stranger.write("XY");
    stranger.flush();
    EXPECT_TRUE(WaitFor([&] { return stranger.state() == QAbstractSocket::UnconnectedState; }))
        << "the refused client was not closed";
    ASSERT_TRUE(WaitFor([&] { return source.GetRefusedCount() == 1; }));

    served.write("C");
    ASSERT_TRUE(WaitFor([&] { return received == "ABC"; }));
    EXPECT_EQ(served.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(events, (QStringList{"connect 127.0.0.1", "switch 127.0.0.1", "refused 127.0.0.2"}));
}

// Each value with peers it must admit and peers it must refuse, as IPv4,
// IPv6 and IPv4 peers of a server on every address (::ffff:a.b.c.d).
TEST(AccessRules, EachValueAdmitsExactlyThePeersItNames) {
    struct Case {
        const char* value;
        std::vector<const char*> admitted;
        std::vector<const char*> refused;
    };
    const Case cases[] = {
        // IPv6 networks stay IPv6.
        {"::/0", {"::1", "2001:db8::5", "fe80::1"}, {"127.0.0.1", "::ffff:127.0.0.1", "10.1.1.1"}},
        {"::/8", {"::1", "::2"}, {"fe80::1", "10.0.0.1", "::ffff:10.0.0.1"}},
        {"::", {}, {"::1", "0.0.0.0", "127.0.0.1"}},
        // Networks inside ::ffff:0:0/96 hold IPv4 peers.
        {"::ffff:192.168.1.0/120",
         {"192.168.1.7", "::ffff:192.168.1.7"},
         {"192.168.2.1", "::1", "::192.168.1.7"}},
        {"::ffff:10.0.0.1", {"10.0.0.1", "::ffff:10.0.0.1"}, {"10.0.0.2", "::1"}},
        {"::ffff:0:0/95", {"::fffe:0:1"}, {"10.0.0.1", "::ffff:10.0.0.1", "::1"}},
        {"0.0.0.0/0", {"203.0.113.9", "::ffff:203.0.113.9"}, {"::1", "2001:db8::5"}},
        {"10.0.0.1/8", {"10.9.9.9", "::ffff:10.9.9.9"}, {"11.0.0.1", "::a00:1"}},
        {"192.168.1.20,fd00::/8", {"192.168.1.20", "fd12::5"}, {"192.168.1.21", "fe80::1"}},
        // The absence of the setting, and the word for it.
        {"", {"203.0.113.9", "::1", "::ffff:10.0.0.1"}, {}},
        {" any ", {"203.0.113.9", "::1", "::ffff:10.0.0.1"}, {}},
        {"ANY", {"203.0.113.9", "::1"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<CAccessRules::Network> networks;
        ASSERT_EQ(CAccessRules::ParseAllowed(c.value, networks), std::nullopt) << c.value;
        for (const char* peer : c.admitted)
            EXPECT_TRUE(CAccessRules::Allows(networks, QHostAddress(peer)))
                << c.value << " refuses " << peer;
        for (const char* peer : c.refused)
            EXPECT_FALSE(CAccessRules::Allows(networks, QHostAddress(peer)))
                << c.value << " admits " << peer;
    }
}

// Values that named nobody, or named somebody by an old shorthand, must not
// be taken as anyone or as somebody else: each is refused, and the list
// already set stays.
TEST(AccessRules, ValuesThatNameNoPeerClearlyAreRefused) {
    const QString withNul = QStringLiteral("10.0.0.1") + QChar(0) + QStringLiteral("/0");
    const QString values[] = {
        ",",           " , ,",    "/0",         "10.0.0.0 /8",  withNul,     "10.0.0.0/",
        "10.0.0.0/+8", "127.1",   "192.168.1",  "0x7f.0.0.1",   "010.0.0.1", "1.2.3.4.5",
        "1.2.3.4/33",  "::1/129", "fe80::1%lo", "10.0.0.1/8/8", "anyone",    "any,10.0.0.1",
        "10.0.0.1/-1", "[::1]",
    };
    for (const QString& value : values) {
        std::vector<CAccessRules::Network> kept;
        ASSERT_EQ(CAccessRules::ParseAllowed("10.1.2.3", kept), std::nullopt);
        const auto error = CAccessRules::ParseAllowed(value, kept);
        ASSERT_TRUE(error.has_value()) << value.toStdString();
        EXPECT_TRUE(error->contains("192.168.1.0/24")) << error->toStdString();
        ASSERT_EQ(kept.size(), 1u) << value.toStdString();
        EXPECT_FALSE(CAccessRules::Allows(kept, QHostAddress("10.0.0.5")));
    }
    // On the command line an empty value is refused too (an unset variable
    // of a script); there only the word says anyone.
    std::vector<CAccessRules::Network> networks;
    for (const char* empty : {"", "  "}) {
        const auto error = CAccessRules::ParseAllowedOption(empty, networks);
        ASSERT_TRUE(error.has_value()) << '"' << empty << '"';
        EXPECT_TRUE(error->contains("any")) << error->toStdString();
    }
    ASSERT_EQ(CAccessRules::ParseAllowedOption("any", networks), std::nullopt);
    EXPECT_TRUE(networks.empty());
    ASSERT_EQ(CAccessRules::ParseAllowedOption("10.0.0.0/8", networks), std::nullopt);
    EXPECT_EQ(networks.size(), 1u);
}

TEST(AccessRules, ListenAddressesInTheirStandardFormsOnly) {
    struct Case {
        const char* text;
        std::optional<QHostAddress> address; // nothing: refused
    };
    const Case cases[] = {
        {"", QHostAddress(QHostAddress::Any)},
        {"::", QHostAddress(QHostAddress::Any)},
        {"0.0.0.0", QHostAddress(QHostAddress::AnyIPv4)},
        {"127.0.0.1", QHostAddress(QHostAddress::LocalHost)},
        {"::1", QHostAddress(QHostAddress::LocalHostIPv6)},
        {"127.1", std::nullopt},
        {"192.168.1", std::nullopt},
        {"10.0.0.1%lo", std::nullopt},
        {"localhost", std::nullopt},
    };
    for (const Case& c : cases) {
        QHostAddress address(QStringLiteral("203.0.113.1"));
        const auto error = CAccessRules::ParseListenAddress(c.text, address);
        EXPECT_EQ(!error.has_value(), c.address.has_value()) << c.text;
        if (c.address) {
            EXPECT_EQ(address, *c.address) << c.text;
        }
    }
    QHostAddress scoped;
    ASSERT_EQ(CAccessRules::ParseListenAddress("fe80::1%lo", scoped), std::nullopt);
    EXPECT_EQ(scoped.scopeId(), "lo");
}

// :: listens on both families, so IPv4 tills reach a server told to listen
// on every IPv6 address.
TEST(AccessRules, EveryAddressOfBothFamiliesServesIPv4Clients) {
    QHostAddress address;
    ASSERT_EQ(CAccessRules::ParseListenAddress("::", address), std::nullopt);
    CDataSource source;
    ASSERT_TRUE(source.Listen(address, 0)) << source.ListenProblem().toStdString();
    for (const QHostAddress& peer :
         {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
        QTcpSocket client;
        client.connectToHost(peer, source.GetServerPort());
        EXPECT_TRUE(client.waitForConnected(5000)) << peer.toString().toStdString();
    }
}

// An address this machine does not have, or one that needs its interface,
// cannot be listened on: the system's reason is kept to be said.
TEST(AccessRules, ListenFailureKeepsTheSystemsReason) {
    for (const char* text : {"10.123.45.67", "fe80::1234"}) {
        QHostAddress address;
        ASSERT_EQ(CAccessRules::ParseListenAddress(text, address), std::nullopt);
        CDataSource source;
        EXPECT_FALSE(source.Listen(address, 0)) << text;
        EXPECT_FALSE(source.IsPortInUse()) << text;
        EXPECT_TRUE(source.ListenProblem().startsWith(
            QStringLiteral("cannot listen on %1 port 0 (").arg(text)))
            << source.ListenProblem().toStdString();
        EXPECT_GT(source.ListenProblem().size(), QString(text).size() + 26) << text;
    }
    CDataSource listening;
    ASSERT_TRUE(listening.Listen(QHostAddress::LocalHost, 0));
    EXPECT_TRUE(listening.ListenProblem().isEmpty());
}

TEST(AccessRules, ListenAddressKeepsOtherAddressesOut) {
    CDataSource source;
    ASSERT_TRUE(source.Listen(QHostAddress::LocalHost, 0));
    QTcpSocket other;
    other.connectToHost(QHostAddress("127.0.0.2"), source.GetServerPort());
    EXPECT_FALSE(other.waitForConnected(3000));
    EXPECT_EQ(other.error(), QAbstractSocket::ConnectionRefusedError);
}

} // namespace
