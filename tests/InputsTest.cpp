#include "CDisplaySurface.h"
#include "CInputPath.h"
#include "CSerialInput.h"
#include "CTerminalKeeper.h"
#include "CVNTPD.h"
#include "CVirtualPort.h"
#include "EventLoopWait.h"
#include "NullModem.h"
#include "ReplayGrid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

TEST(InputPath, BytesOfAnotherWriterDropThePendingInputFirst) {
    CInputPath path;
    std::string log;
    path.SetOnBytes([&](const std::uint8_t* bytes, int count) {
        log += "[" + std::string(reinterpret_cast<const char*>(bytes), count) + "]";
    });
    path.SetOnReset([&] { log += "reset "; });
    path.SetOnEvent([&](const QString& source, const QString& what) {
        log += (source + " " + what + " ").toStdString();
    });
    const int a = path.NewWriter();
    const int b = path.NewWriter();
    const auto send = [&](int writer, const QString& source, const std::string& bytes) {
        path.Deliver(writer, source, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                     static_cast<int>(bytes.size()));
    };
    send(a, "tcp:a", "x");
    send(a, "tcp:a", "y");
    send(b, "serial:b", "z");
    path.Claim(b, "serial:b");
    path.Event("tcp:c", "refused");
    send(a, "tcp:a", "w");
    EXPECT_EQ(log, "reset tcp:a switch [x][y]reset serial:b switch [z]tcp:c refused "
                   "reset tcp:a switch [w]");
}

TEST(InputPath, LongRunsArriveInOrderInChunksOfAtMost1024) {
    CInputPath path;
    std::vector<int> sizes;
    std::string got;
    path.SetOnBytes([&](const std::uint8_t* bytes, int count) {
        sizes.push_back(count);
        got.append(reinterpret_cast<const char*>(bytes), count);
    });
    std::string sent(3000, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>(i * 7);
    path.Deliver(path.NewWriter(), "tcp:a", reinterpret_cast<const std::uint8_t*>(sent.data()),
                 3000);
    EXPECT_EQ(sizes, (std::vector<int>{1024, 1024, 952}));
    EXPECT_EQ(got, sent);
}

// A native display fed through the input path, as the program feeds it.
class DisplayInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        pd.SetRows(2);
        pd.SetColumns(20);
        surface.SetPD(&pd);
        surface.Resize(466, 110);
        pd.SetDisplayWindow(&surface);
        ASSERT_TRUE(pd.LayoutCells(true, true));
        path.SetOnBytes([this](const std::uint8_t* bytes, int count) {
            received.append(reinterpret_cast<const char*>(bytes), count);
            chunkSizes.push_back(count);
            pd.ProcessInput(bytes, count);
        });
        path.SetOnReset([this] {
            ++resets;
            pd.ResetInput();
        });
    }
    void TearDown() override {
        pd.StopScrolling();
        pd.SetDisplayWindow(nullptr);
    }

    QTemporaryDir m_dir;
    CVNTPD pd;
    CDisplaySurface surface;
    CInputPath path;
    std::string received;
    std::vector<int> chunkSizes;
    int resets = 0;
};

class VirtualPort : public DisplayInput {
protected:
    void SetUp() override {
        DisplayInput::SetUp();
        m_link = m_dir.filePath("pole");
        port.SetOnWritersGone([this] { ++writersGone; });
    }

    // One writer: opens the port, writes, closes, and waits until the port
    // has handed on everything and seen the writer go. The writer runs on a
    // thread of its own: a long write waits for the port to read, which it
    // does on this one.
    void WriteOnce(const std::string& bytes) {
        const int gone = writersGone;
        bool opened = false;
        bool written = false;
        std::thread writer([&] {
            Writer w(m_link);
            opened = w.IsOpen();
            written = opened && w.Write(bytes);
        });
        const bool seen = WaitFor([&] { return writersGone > gone; });
        writer.join();
        ASSERT_TRUE(opened && written);
        ASSERT_TRUE(seen);
    }

    QString m_link;
    CVirtualPort port{path};
    int writersGone = 0;
};

TEST_F(VirtualPort, ServesAWriterThatOpensAndClosesItAgainAndAgain) {
    ASSERT_TRUE(port.Open(m_link)) << port.Problem().toStdString();
    EXPECT_EQ(QFileInfo(m_link).symLinkTarget(), port.DevicePath());
    EXPECT_TRUE(port.DevicePath().startsWith("/dev/pts/"));
    for (const char* part : {"TOT", "AL 12.50", "\r\n", "THANK", " YOU"})
        WriteOnce(part);
    EXPECT_EQ(GridOf(pd),
              (std::vector<std::string>{"TOTAL 12.50.........", "THANK YOU..........."}));
    EXPECT_EQ(pd.GetCursorIndex(), 29);
    EXPECT_EQ(writersGone, 5);
}

TEST_F(VirtualPort, HalfFinishedCommandOfOneWriterIsNotCompletedByTheNext) {
    ASSERT_TRUE(port.Open(m_link));
    // 10 n moves the cursor; the first writer leaves before sending n.
    WriteOnce("AB\x10");
    EXPECT_EQ(received, "AB\x10");
    WriteOnce("CD");
    // Completed, 10 'C' would have tried to move the cursor and eaten the C.
    EXPECT_EQ(GridOf(pd)[0], "ABCD................");
    EXPECT_EQ(resets, 2);
}

TEST_F(VirtualPort, WriterThatChangesTheLineSettingsGetsEveryByteThroughUnchanged) {
    ASSERT_TRUE(port.Open(m_link));
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    struct Line {
        speed_t speed;
        tcflag_t framing;
        tcflag_t flow;
        tcflag_t softFlow;
    };
    const Line lines[] = {
        {B1200, CS7 | PARENB, CRTSCTS, 0},
        {B115200, CS8 | CSTOPB | PARENB | PARODD, 0, IXON | IXOFF},
        {B9600, CS8, 0, 0},
    };
    std::string expected;
    for (const Line& line : lines) {
        Writer writer(m_link);
        ASSERT_TRUE(writer.IsOpen());
        ASSERT_TRUE(writer.SetLine(line.speed, line.framing, line.flow, line.softFlow));
        ASSERT_TRUE(writer.Write(all + "\n\r\x03\x1A"));
        expected += all + "\n\r\x03\x1A";
        writer.Close();
        ASSERT_TRUE(WaitFor([&] { return received.size() == expected.size(); }));
    }
    EXPECT_EQ(received, expected);
}

TEST_F(VirtualPort, LongWriteArrivesInOrderInChunksOfAtMost1024) {
    ASSERT_TRUE(port.Open(m_link));
    std::string sent(200000, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>('A' + i % 26);
    WriteOnce(sent);
    EXPECT_EQ(received, sent);
    for (int size : chunkSizes)
        EXPECT_LE(size, 1024);
}

TEST_F(VirtualPort, EachWriterFindsThePortRawWhateverTheOneBeforeSet) {
    ASSERT_TRUE(port.Open(m_link));
    {
        // A writer that asks for line-end translation gets it for its bytes.
        Writer writer(m_link);
        ASSERT_TRUE(writer.IsOpen());
        ASSERT_TRUE(writer.SetOutput(OPOST | ONLCR));
        ASSERT_TRUE(writer.Write("A\n"));
    }
    ASSERT_TRUE(WaitFor([&] { return writersGone == 1; }));
    WriteOnce("B\n");
    EXPECT_EQ(received, "A\r\nB\n");
}

TEST_F(VirtualPort, PathThatAnotherPortServesIsLeftToIt) {
    ASSERT_TRUE(port.Open(m_link));
    CInputPath other;
    CVirtualPort second(other);
    EXPECT_FALSE(second.Open(m_link));
    EXPECT_EQ(second.Problem(),
              "the virtual serial port is off: another process serves the port at " + m_link);
    EXPECT_EQ(QFileInfo(m_link).symLinkTarget(), port.DevicePath());
    WriteOnce("STILL");
    EXPECT_EQ(received, "STILL");
}

TEST_F(VirtualPort, LinkIsRemovedWithThePortButOnlyWhileItIsStillOurs) {
    {
        CInputPath other;
        CVirtualPort second(other);
        ASSERT_TRUE(second.Open(m_link));
        EXPECT_TRUE(QFileInfo(m_link).isSymLink());
    }
    EXPECT_FALSE(QFileInfo(m_link).isSymLink());

    ASSERT_TRUE(port.Open(m_link));
    // Someone put a file of their own there meanwhile: it stays.
    ASSERT_TRUE(QFile::remove(m_link));
    QFile mine(m_link);
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("mine");
    mine.close();
    ASSERT_TRUE(port.Open(m_dir.filePath("elsewhere")));
    EXPECT_TRUE(QFileInfo(m_link).isFile());
    EXPECT_EQ(QFileInfo(m_link).size(), 4);
}

TEST_F(VirtualPort, WhatIsAlreadyAtThePathDecidesWhetherTheLinkIsPlaced) {
    QFile plain(m_dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("till log");
    plain.close();
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder"));

    struct Case {
        const char* name;
        std::function<void(const QString&)> prepare;
        bool placed;
        const char* problem;
    };
    const Case cases[] = {
        {"nothing", [](const QString&) {}, true, ""},
        {"stale link to a gone terminal",
         [](const QString& p) { QFile::link("/dev/pts/999999", p); }, true, ""},
        {"link to nothing elsewhere", [](const QString& p) { QFile::link("/no/such/file", p); },
         false, "is a link to /no/such/file"},
        {"regular file",
         [](const QString& p) {
             QFile file(p);
             file.open(QIODevice::WriteOnly);
             file.write("keep me");
         },
         false, "is a file, which is left untouched"},
        {"folder", [](const QString& p) { QDir().mkdir(p); }, false,
         "is a folder, which is left untouched"},
        {"link to a file", [&](const QString& p) { QFile::link(plain.fileName(), p); }, false,
         "is a link to"},
        {"missing folder", [](const QString&) {}, false, "No such file or directory"},
    };
    int index = 0;
    for (const Case& c : cases) {
        const QString link = QString::fromLatin1(c.name) == "missing folder"
                                 ? m_dir.filePath("no-folder/pole")
                                 : m_dir.filePath(QStringLiteral("case%1").arg(index++));
        c.prepare(link);
        const QFileInfo before(link);
        const QByteArray contents = [&] {
            QFile file(link);
            return before.isFile() && file.open(QIODevice::ReadOnly) ? file.readAll()
                                                                     : QByteArray();
        }();
        {
            CInputPath other;
            CVirtualPort probe(other);
            EXPECT_EQ(probe.Open(link), c.placed) << c.name;
            EXPECT_EQ(QFileInfo(link).isSymLink() &&
                          QFileInfo(link).symLinkTarget() == probe.DevicePath(),
                      c.placed)
                << c.name;
            EXPECT_TRUE(probe.Problem().contains(c.problem, Qt::CaseInsensitive))
                << c.name << ": " << probe.Problem().toStdString();
            if (!c.placed) {
                EXPECT_TRUE(probe.Problem().contains(link)) << c.name;
            }
        }
        // What was not ours is exactly as it was.
        const QFileInfo after(link);
        EXPECT_EQ(after.isSymLink(), before.isSymLink() && !c.placed) << c.name;
        EXPECT_EQ(after.isDir(), before.isDir()) << c.name;
        if (before.isFile() && !before.isSymLink()) {
            QFile file(link);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), contents) << c.name;
        }
    }
    EXPECT_TRUE(QFile::exists(plain.fileName()));
}

// A writer that leads a session of its own, as a daemon such as a Windows
// program's server does, and opens the port without O_NOCTTY, so that it
// would take a free terminal as its controlling terminal. It writes, then
// keeps the port open until the test closes the other end of its pipe; it
// exits with kGotTheTerminal if the port had become its terminal.
class SessionLeader {
public:
    static constexpr int kGotTheTerminal = 10;

    SessionLeader(const QString& link, const std::string& bytes) {
        const QByteArray path = QFile::encodeName(link);
        std::array<int, 2> hold{-1, -1};
        if (::pipe2(hold.data(), O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only calls that are safe after fork: this process has threads.
            struct sigaction hangUp {};
            hangUp.sa_handler = SIG_DFL;
            ::sigaction(SIGHUP, &hangUp, nullptr);
            ::close_range(0, hold[0] - 1, 0);
            ::close_range(hold[0] + 1, ~0U, 0);
            ::setsid();
            const int fd = ::open(path.constData(), O_RDWR);
            if (fd < 0)
                ::_exit(1);
            const bool gotTheTerminal = ::open("/dev/tty", O_RDWR) >= 0;
            if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                ::_exit(2);
            char byte = 0;
            while (::read(hold[0], &byte, 1) != 0) {
            }
            ::_exit(gotTheTerminal ? kGotTheTerminal : 0);
        }
        ::close(hold[0]);
        m_hold = hold[1];
    }
    ~SessionLeader() {
        Release();
        if (m_pid > 0 && !m_status)
            ::waitpid(m_pid, nullptr, 0);
    }
    SessionLeader(const SessionLeader&) = delete;
    SessionLeader& operator=(const SessionLeader&) = delete;

    bool Started() const { return m_pid > 0; }
    void Release() {
        if (m_hold >= 0)
            ::close(m_hold);
        m_hold = -1;
    }
    // Lets it close the port and end, and waits for that while the port is
    // served; empty when it did not end in time.
    std::optional<int> Status() {
        Release();
        WaitFor([this] {
            int status = 0;
            if (!m_status && ::waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_status = status;
            return m_status.has_value();
        });
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_hold = -1;
    std::optional<int> m_status;
};

// No child process of this one is left, running or not yet reaped.
bool NoChildLeft() {
    siginfo_t info{};
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

TEST_F(VirtualPort, WriterThatLeadsASessionNeverGetsThePortAsItsTerminal) {
    ASSERT_TRUE(port.Open(m_link));
    // The second comes after the first has gone and the port has hung up.
    for (const char* part : {"TOTAL", " 12.50"}) {
        const int gone = writersGone;
        SessionLeader writer(m_link, part);
        ASSERT_TRUE(writer.Started());
        const std::optional<int> status = writer.Status();
        ASSERT_TRUE(status.has_value());
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0) << part;
        EXPECT_TRUE(WaitFor([&] { return writersGone > gone; }));
    }
    EXPECT_EQ(received, "TOTAL 12.50");
    EXPECT_EQ(GridOf(pd)[0], "TOTAL 12.50.........");
}

TEST_F(VirtualPort, PortGoingAwayNeverSignalsAWriterThatLeadsASession) {
    auto served = std::make_unique<CVirtualPort>(path);
    ASSERT_TRUE(served->Open(m_link));
    SessionLeader writer(m_link, "HELLO");
    ASSERT_TRUE(writer.Started());
    ASSERT_TRUE(WaitFor([&] { return received == "HELLO"; }));
    served.reset();
    const std::optional<int> status = writer.Status();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status)) << "killed by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(NoChildLeft());
}

TEST(TerminalKeeper, EndsWhenItsOwnerIsKilled) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::array<char, 128> name{};
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    ASSERT_EQ(::ptsname_r(master, name.data(), name.size()), 0);
    const QByteArray device(name.data());
    // The keeper, orphaned, comes back to this process to be reaped.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    std::array<int, 2> report{-1, -1};
    ASSERT_EQ(::pipe2(report.data(), O_CLOEXEC), 0);
    const pid_t owner = ::fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        // Kills the owner before it could release anything.
        CTerminalKeeper keeper;
        const pid_t kept = keeper.Keep(device) ? keeper.Child() : 0;
        if (::write(report[1], &kept, sizeof kept) != sizeof kept)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(report[1]);
    pid_t kept = 0;
    const ssize_t got = ::read(report[0], &kept, sizeof kept);
    ::close(report[0]);
    ::kill(owner, SIGKILL);
    ASSERT_EQ(::waitpid(owner, nullptr, 0), owner);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof kept));
    ASSERT_GT(kept, 0);
    QElapsedTimer waited;
    waited.start();
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = ::waitpid(kept, &status, WNOHANG)) == 0 && waited.elapsed() < 10000)
        QThread::msleep(10);
    EXPECT_EQ(reaped, kept);
    EXPECT_TRUE(NoChildLeft());
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ::close(master);
}

// A keeper that could not take the terminal may still have opened and
// closed it, and says so: the port then reads as hung up, which is no
// writer's close.
TEST(TerminalKeeper, SaysItMayHaveOpenedTheTerminalWhenItCannotKeepIt) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    std::array<char, 128> name{};
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    ASSERT_EQ(::ptsname_r(master, name.data(), name.size()), 0);
    // Another session takes it first and holds it without a descriptor.
    std::array<int, 2> hold{-1, -1};
    ASSERT_EQ(::pipe2(hold.data(), O_CLOEXEC), 0);
    const pid_t leader = ::fork();
    ASSERT_GE(leader, 0);
    if (leader == 0) {
        ::close(hold[1]);
        ::setsid();
        const int fd = ::open(name.data(), O_RDWR);
        if (fd >= 0)
            ::close(fd);
        char byte = 0;
        while (::read(hold[0], &byte, 1) != 0) {
        }
        ::_exit(fd >= 0 ? 0 : 1);
    }
    ::close(hold[0]);
    char byte = 0;
    ASSERT_TRUE(WaitFor([&] { return ::read(master, &byte, 1) < 0 && errno == EIO; }));
    CTerminalKeeper keeper;
    EXPECT_FALSE(keeper.Keep(QByteArray(name.data())));
    EXPECT_FALSE(keeper.IsKeeping());
    EXPECT_TRUE(keeper.MayHaveOpened());
    ::close(hold[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(leader, &status, 0), leader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(master);
}

// Written through a link to its folder, a path is still the one port: the
// second port does not take the first one's live link for a left-over.
TEST_F(VirtualPort, APathReachedThroughALinkedFolderIsTheSamePort) {
    ASSERT_TRUE(port.Open(m_link));
    ASSERT_TRUE(QFile::link(m_dir.path(), m_dir.filePath("alias")));
    CInputPath other;
    CVirtualPort second(other);
    EXPECT_FALSE(second.Open(m_dir.filePath("alias/pole")));
    EXPECT_TRUE(second.Problem().contains("another process serves the port"))
        << second.Problem().toStdString();
    EXPECT_EQ(QFileInfo(m_link).symLinkTarget(), port.DevicePath());
    WriteOnce("MINE");
    EXPECT_EQ(received, "MINE");
}

// A link in a folder that other users may write to could be swapped for one
// to their own terminal; only a sticky folder keeps an entry of ours ours.
TEST_F(VirtualPort, FolderThatOthersMayWriteToIsRefusedUnlessSticky) {
    struct Case {
        const char* folder;
        mode_t mode;
        bool placed;
        bool below;
    };
    // A folder of ours below one that others may write to is theirs to
    // rename, link and all.
    const Case cases[] = {
        {"open", 0777, false, false},       {"group", 0770, false, false},
        {"sticky", 01777, true, false},     {"own", 0755, true, false},
        {"open-above", 0777, false, true},  {"sticky-above", 01777, true, true},
        {"group-above", 0770, false, true},
    };
    for (const Case& c : cases) {
        const QString folder = m_dir.filePath(c.folder);
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.mode), 0);
        // A group of other users; only root may hand a folder to one.
        if (c.mode == 0770 &&
            (::geteuid() != 0 || ::chown(QFile::encodeName(folder).constData(), -1, 54321) != 0))
            continue;
        const QString mine = folder + "/mine";
        if (c.below) {
            ASSERT_TRUE(QDir().mkdir(mine));
            ASSERT_EQ(::chmod(QFile::encodeName(mine).constData(), 0755), 0);
        }
        const QString link = (c.below ? mine : folder) + "/pole";
        CInputPath other;
        CVirtualPort probe(other);
        EXPECT_EQ(probe.Open(link), c.placed) << c.folder;
        EXPECT_EQ(QFileInfo(link).isSymLink(), c.placed) << c.folder;
        if (!c.placed) {
            EXPECT_TRUE(
                probe.Problem().contains("other users may write to the folder " + folder + ","))
                << probe.Problem().toStdString();
        }
    }
}

// The link is placed and removed in the folder that was checked, however
// the path as written is re-pointed meanwhile.
TEST_F(VirtualPort, LinkStaysInTheFolderItWasPlacedInWhenThePathIsRepointed) {
    const QString real = m_dir.filePath("real");
    const QString decoy = m_dir.filePath("decoy");
    const QString alias = m_dir.filePath("alias");
    ASSERT_TRUE(QDir().mkdir(real));
    ASSERT_TRUE(QDir().mkdir(decoy));
    ASSERT_TRUE(QFile::link(real, alias));
    ASSERT_TRUE(port.Open(alias + "/pole")) << port.Problem().toStdString();
    const QString device = port.DevicePath();
    EXPECT_EQ(QFileInfo(real + "/pole").symLinkTarget(), device);
    ASSERT_TRUE(QFile::remove(alias));
    ASSERT_TRUE(QFile::link(decoy, alias));
    ASSERT_TRUE(QFile::link(device, decoy + "/pole"));
    ASSERT_TRUE(port.Open(m_link));
    EXPECT_FALSE(QFileInfo(real + "/pole").isSymLink());
    EXPECT_EQ(QFileInfo(decoy + "/pole").symLinkTarget(), device);
}

// Another user's link in a shared folder, even one to a terminal, is theirs:
// it is neither re-pointed nor used.
TEST_F(VirtualPort, LinkOfAnotherUserIsLeftAsItIs) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a link to another user";
    const QString folder = m_dir.filePath("shared");
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
    const QString link = folder + "/pole";
    ASSERT_TRUE(QFile::link("/dev/pts/999999", link));
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), 54321, 54321), 0);
    EXPECT_FALSE(port.Open(link));
    EXPECT_TRUE(port.Problem().contains("is a link of another user in the shared folder " + folder))
        << port.Problem().toStdString();
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), "/dev/pts/999999");
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(link).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, 54321u);
}

class SerialInput : public DisplayInput {
protected:
    void SetUp() override {
        DisplayInput::SetUp();
        m_display = UniqueDevice(m_dir, "ttyDisplay");
        m_till = UniqueDevice(m_dir, "ttyTill");
    }

    // Starts reading the display's end of the cable, noting every problem
    // reported.
    void Start(const QString& framing = "9600:8N1", const QString& flow = "none") {
        SerialLine line;
        ASSERT_EQ(line.SetFromOption(m_display + ":" + framing), std::nullopt);
        ASSERT_EQ(line.SetFlow(flow), std::nullopt);
        serial = std::make_unique<CSerialInput>(path, line);
        serial->SetOnProblemChanged([this](const QString& problem) { problems << problem; });
        serial->Start();
    }

    // The till's side: 9600 8N1 unless told otherwise.
    void TillWrites(const std::string& bytes, speed_t speed = B9600, tcflag_t framing = CS8) {
        const std::size_t before = received.size();
        Writer till(m_till);
        ASSERT_TRUE(till.IsOpen());
        ASSERT_TRUE(till.SetLine(speed, framing));
        ASSERT_TRUE(till.Write(bytes));
        ASSERT_TRUE(WaitFor([&] { return received.size() >= before + bytes.size(); }));
    }

    QString m_display;
    QString m_till;
    NullModem cable{UniqueDevice(m_dir, "ttyDisplay"), UniqueDevice(m_dir, "ttyTill")};
    std::unique_ptr<CSerialInput> serial;
    QStringList problems;
};

TEST_F(SerialInput, ReadsWhatTheTillWritesAt9600_8N1) {
    ASSERT_TRUE(cable.Plug());
    Start();
    EXPECT_TRUE(serial->IsOpen()) << serial->Problem().toStdString();
    std::string sent(3000, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>(i * 13);
    TillWrites(sent);
    EXPECT_EQ(received, sent);
    for (int size : chunkSizes)
        EXPECT_LE(size, 1024);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('|').toStdString();
}

TEST_F(SerialInput, FlowControlCharactersReachTheDisplayWithXonXoff) {
    ASSERT_TRUE(cable.Plug());
    // A pseudo-terminal takes no other framing than 8N1.
    Start("19200:8N1", "xonxoff");
    ASSERT_TRUE(serial->IsOpen()) << serial->Problem().toStdString();
    // 11 and 13 are the native set's overwrite mode and cursor on.
    TillWrites("A\x11\x13"
               "B",
               B19200);
    EXPECT_EQ(received, "A\x11\x13"
                        "B");
}

TEST_F(SerialInput, DeviceMissingUnpluggedAndBackIsReadAgainWithOneMessageEach) {
    Start();
    EXPECT_FALSE(serial->IsOpen());
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(m_display + " not found")) << problems[0].toStdString();
    // The retries say nothing new.
    QElapsedTimer timer;
    timer.start();
    WaitFor([&] { return timer.elapsed() > CSerialInput::kRetryMs + 500; });
    EXPECT_EQ(problems.size(), 1);

    ASSERT_TRUE(cable.Plug());
    ASSERT_TRUE(WaitFor([&] { return serial->IsOpen(); }, 3 * CSerialInput::kRetryMs));
    ASSERT_EQ(problems.size(), 2);
    EXPECT_EQ(problems[1], QString());
    // The till leaves a cursor move half sent when the cable goes.
    TillWrites("AB\x10");

    cable.Unplug();
    ASSERT_TRUE(WaitFor([&] { return !serial->IsOpen(); }));
    ASSERT_EQ(problems.size(), 3);
    EXPECT_TRUE(problems[2].contains(m_display + " was lost")) << problems[2].toStdString();
    // While it stays away, the retries say nothing new either.
    timer.restart();
    WaitFor([&] { return timer.elapsed() > CSerialInput::kRetryMs + 500; });
    EXPECT_EQ(problems.size(), 3);

    ASSERT_TRUE(cable.Plug());
    ASSERT_TRUE(WaitFor([&] { return serial->IsOpen(); }, 3 * CSerialInput::kRetryMs));
    TillWrites("CD");
    EXPECT_EQ(GridOf(pd)[0], "ABCD................");
    EXPECT_EQ(problems.size(), 4);
}

TEST(SerialPermission, MessageNamesTheDeviceAndItsGroup) {
    QTemporaryDir dir;
    const QString device = dir.filePath("ttyS9");
    QFile file(device);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The file's group is the test's own, as a device's is dialout.
    const group* own = ::getgrgid(::getegid());
    ASSERT_NE(own, nullptr);
    const QString name = QString::fromLocal8Bit(own->gr_name);
    const QString message = CSerialInput::PermissionMessage(device);
    EXPECT_TRUE(message.contains(device + ": permission denied")) << message.toStdString();
    EXPECT_TRUE(message.contains("group " + name + ":")) << message.toStdString();
    EXPECT_TRUE(message.contains("usermod -aG " + name + " $USER")) << message.toStdString();
}

TEST(SerialBareName, IsADeviceInDev) {
    CInputPath path;
    SerialLine line;
    line.device = "ttyTaveroNoSuchPort";
    CSerialInput serial(path, line);
    serial.Start();
    EXPECT_EQ(serial.Problem(),
              "serial port /dev/ttyTaveroNoSuchPort not found; trying again every 2 seconds");
}

} // namespace
