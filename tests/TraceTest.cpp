// The protocol trace: what each command set's stream is called, unit by
// unit, compared line by line with expected files.

#include "CDisplaySurface.h"
#include "CEpsonCommandBuffer.h"
#include "CInputPath.h"
#include "CPD.h"
#include "CTrace.h"
#include "CommandNames.h"
#include "EmulationFactory.h"
#include "UTC1100CommandBuffer.h"
#include "VNTCommandBuffer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Builds a command set from each table and its name list, then describes one made-up unit for each
// entry, so a name that is empty, or whose fields do not match the unit's bytes, fails under the
// table's name and index.
TEST(CommandNames, EveryEntryOfEveryTableHasANameAndItsFieldsFit) {
    struct Table {
        const char* name;
        const CommandPattern* patterns;
        const char* const* names;
        int count;
    };
    const Table tables[] = {
        {"native", VNTCommandBuffer::kTable, VNTCommandBuffer::kNames,
         VNTCommandBuffer::kCommandCount},
        {"Epson", CEpsonCommandBuffer::kTable, CEpsonCommandBuffer::kNames,
         CEpsonCommandBuffer::kCommandCount},
        {"UTC1100 standard", UTC1100CommandBuffer::UTC_SD_TABLE, UTC1100CommandBuffer::UTC_SD_NAMES,
         UTC1100CommandBuffer::kStandardCount},
        {"UTC1100 enhanced", UTC1100CommandBuffer::UTC_EN_TABLE, UTC1100CommandBuffer::UTC_EN_NAMES,
         UTC1100CommandBuffer::kEnhancedCount},
    };
    for (const Table& table : tables) {
        // The name list is read by the same index as the patterns, so a command added to a table
        // needs its name at the same place in the list.
        const CCommandSet set(table.patterns, table.names, table.count, 0xFF);
        for (int i = 0; i < table.count; ++i) {
            const QString name = QString::fromLatin1(set.GetName(i));
            EXPECT_FALSE(name.isEmpty()) << table.name << " entry " << i;
            // Only the numbers of opening and closing braces are compared, not their order.
            EXPECT_EQ(name.count(u'{'), name.count(u'}')) << table.name << " entry " << i;
            // A whole command of the entry fills every field.
            std::vector<std::uint8_t> unit(8, 0x31);
            const CommandPattern& entry = table.patterns[i];
            // The pattern overwrites the start of the eight bytes and the rest stay 0x31, the
            // digit '1', as parameter values. A pattern longer than eight bytes would write past
            // the vector.
            std::copy(entry.pattern, entry.pattern + entry.patternLength, unit.begin());
            // An entry with a total length of 0 has no fixed length and gets all eight bytes. A
            // fixed length above 8 would need a larger unit.
            const int length = entry.totalLength ? entry.totalLength : 8;
            const QString described = CommandNames::Describe(&set, i, unit.data(), length, 20, 437);
            // A question mark or an opening brace left in the text counts as a field that was not
            // filled, so no name may contain a question mark of its own.
            EXPECT_FALSE(described.contains(u'?') || described.contains(u'{'))
                << table.name << " entry " << i << ": " << described.toStdString();
        }
    }
}

TEST(CommandNames, TextIsQuotedWithControlCharactersEscaped) {
    const std::uint8_t bytes[] = {'A', '"', '\\', 0x07, 0x7F, 0x9C, ' '};
    // 'A' and the final space stay as they are, the quote and the backslash each gain a backslash,
    // 0x07 and 0x7F become \x07 and \x7F, and 0x9C becomes the pound sign through code page 437.
    EXPECT_EQ(CommandNames::Quoted(bytes, 7, 437), "\"A\\\"\\\\\\x07\\x7F\u00A3 \"");
    // Only the first four of the seven bytes are passed, and no space follows the last pair of
    // digits.
    EXPECT_EQ(CommandNames::Hex(bytes, 4), "41 22 5C 07");
}

// Two writers as the TCP server names them; what the second sends follows a
// command the first left unfinished.
struct Write {
    // Index into the names and writers arrays of the test below, so 1 or 2 for the two clients.
    int writer;
    // Built from a string literal, which ends at its first zero byte: a 0x00 in a new case would
    // cut the write short.
    std::string bytes;
};

struct TraceCase {
    // Names the expected file in the trace folder and, without its extension, also the test
    // itself.
    const char* file;
    int commandSet;
    std::vector<Write> writes;
};

class Trace : public ::testing::TestWithParam<TraceCase> {};

// Sends the writes of one case through an input path into a real emulation, with the trace
// attached to both, then compares the file that was written with the expected one.
TEST_P(Trace, MatchesTheExpectedFile) {
    const TraceCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("trace.txt");
    // Locals are destroyed in reverse order, so the emulation outlives the surface, the trace and
    // the input path. That is why its pointers to the trace and the surface are taken back by hand
    // further down.
    std::unique_ptr<CPD> pd = CreateEmulation(c.commandSet);
    CDisplaySurface surface;
    surface.SetPD(pd.get());
    surface.Resize(466, 110);
    pd->SetDisplayWindow(&surface);
    ASSERT_TRUE(pd->LayoutCells(true, true));
    {
        // The inner block ends the trace before its file is read back.
        CTrace trace;
        ASSERT_TRUE(trace.Open(path));
        pd->SetTrace(&trace);
        CInputPath input;
        input.SetOnBytes(
            [&](const std::uint8_t* bytes, int count) { pd->ProcessInput(bytes, count); });
        // Drops a command that is still half received, so that its bytes do not join the first
        // ones of the next client.
        input.SetOnReset([&] { pd->DropPendingInput(&trace); });
        // The event is written before the source changes, so the line of the switch itself still
        // comes ahead of the new source.
        input.SetOnEvent([&](const QString& source, const QString& what) {
            trace.Event(source, what);
            if (what == QLatin1String("switch"))
                trace.SetSource(source);
        });
        const QString names[] = {"", "tcp:192.168.1.20:50001", "tcp:192.168.1.21:50002"};
        // A braced list is evaluated from left to right, so the first client also gets the first
        // writer number.
        const int writers[] = {0, input.NewWriter(), input.NewWriter()};
        int last = 0;
        for (const Write& write : c.writes) {
            // Connecting and claiming happen only when the writer changes. The native case has
            // three writes by client 1 and one by client 2, which makes two claims and four
            // deliveries.
            if (write.writer != last) {
                input.Event(names[write.writer], "connect");
                input.Claim(writers[write.writer], names[write.writer]);
                last = write.writer;
            }
            // Each write is delivered on its own, so the cases decide where a command is split.
            input.Deliver(writers[last], names[last],
                          reinterpret_cast<const std::uint8_t*>(write.bytes.data()),
                          static_cast<int>(write.bytes.size()));
        }
        // The emulation lives on after this block, so it must let go of the trace before the trace
        // is destroyed.
        pd->SetTrace(nullptr);
        // The enhanced case starts a marquee with 1B 75 44; it is stopped while the surface is
        // still attached.
        pd->StopScrolling();
    }
    pd->SetDisplayWindow(nullptr);

    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Times differ from run to run; the rest is exact.
    const QStringList lines =
        QString::fromUtf8(written.readAll())
            .replace(QRegularExpression("^\\+\\d+ ", QRegularExpression::MultilineOption), "+T ")
            .split('\n', Qt::SkipEmptyParts);
    QFile expected(QStringLiteral(TAVERO_TEST_DATA "/trace/") + c.file);
    // After a deliberate change, TAVERO_UPDATE_EXPECTED=1 writes the files
    // anew; read them before committing them.
    if (qEnvironmentVariableIsSet("TAVERO_UPDATE_EXPECTED")) {
        ASSERT_TRUE(expected.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file gets the lines with their times already replaced by +T, so the stored form is
        // the one compared.
        expected.write((lines.join('\n') + '\n').toUtf8());
        // Closed so that the same object can be opened again for reading; the comparison then runs
        // against what was just written.
        expected.close();
    }
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly)) << c.file;
    // Empty lines are skipped on both sides, so the final line break makes no difference.
    const QStringList wanted =
        QString::fromUtf8(expected.readAll()).split('\n', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < std::max(lines.size(), wanted.size()); ++i)
        EXPECT_EQ(i < lines.size() ? lines[i].toStdString() : "(missing)",
                  i < wanted.size() ? wanted[i].toStdString() : "(none)")
            << c.file << " line " << i + 1;
}

const std::string kNoEnd(47, 'x');

// Client 1 ends each case inside a command. In the last one 0x10 still waits for its cell number;
// if it were not dropped, the 0x14 of client 2 would be read as cell 20 instead of as a command.
// Literals are split after an escape when a hex digit follows, because "\x0EAB" would be read as
// one escape.
INSTANTIATE_TEST_SUITE_P(CommandSets, Trace,
                         ::testing::Values(
                             // Commands, a text run, a byte that begins a command that never ends
                             // (dropped), and a cursor move left half sent for the next client.
                             TraceCase{"native.txt",
                                       0,
                                       {{1, "\x1F\x10\x0E"
                                            "AB\x04\x20\x1B\x1A"
                                            "12:34\x05"
                                            "Hi\r"},
                                        {1, "\x05" + kNoEnd},
                                        {1, "\x10"},
                                        {2, "C\x1B\x04\x05\x14"}}},
                             TraceCase{"epson.txt",
                                       1,
                                       {{1, "\x0C\x1F\x24\x05\x02"
                                            "AB\x1F\x43\x01\x1F\x58\x02\x1B\x40"},
                                        {1, "\x1F\x24\x03"},
                                        {2, "\x0B"
                                            "CD"}}},
                             TraceCase{"utc1100-sd.txt",
                                       2,
                                       {{1, "\x1F\x10\x05"
                                            "AB\x04\x20\x13\x1B\x64\x1B\x75\x41"
                                            "Total\r"},
                                        {1, "\x1B\x75\x42" + std::string(21, 'y')},
                                        {1, "\x1B\x75\x42"
                                            "Half"},
                                        {2, "\x1B\x75\x41"
                                            "New\r"}}},
                             TraceCase{"utc1100-en.txt",
                                       3,
                                       {{1, "\x1B\x75\x44"
                                            "Welcome\r\x1B\x1E\x1F"
                                            "AB"},
                                        {1, "\x10"},
                                        {2, "\x14"}}}),
                         [](const ::testing::TestParamInfo<TraceCase>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "utc1100-sd.txt" becomes "utc1100_sd".
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace

namespace {

// What a trace path may lead to: only a regular file of this user, or
// nothing yet, is written, readable by this user alone; anything else is
// refused at once (a named pipe without a reader would hang the start) and
// left as it was.
TEST(TraceFile, OnlyARegularFileOfOursIsWrittenAndNothingWaits) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The link case points here; the content is checked at the end to show that nothing was
    // written through the link.
    const QString target = dir.filePath("target");
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    // Uses lstat so that a link is not followed, and masks off the file type to leave the
    // permission bits. A path that cannot be examined gives 0, which cannot pass for 0600.
    const auto mode = [](const QString& path) {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    struct Case {
        const char* name;
        // Puts something at the path, or nothing, before the trace is opened there.
        std::function<void(const QString&)> prepare;
        const char* problem; // empty: written
    };
    // The file of ours starts with mode 0644, so finding 0600 later shows that the rights of an
    // existing file are narrowed too, not only those of a new one.
    const Case cases[] = {
        {"new", [](const QString&) {}, ""},
        {"file of ours readable by all",
         [](const QString& p) {
             QFile file(p);
             file.open(QIODevice::WriteOnly);
             file.write("an old trace");
             file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                 QFile::ReadOther);
         },
         ""},
        {"link", [&](const QString& p) { QFile::link(target, p); }, "is a link"},
        {"named pipe", [](const QString& p) { ::mkfifo(QFile::encodeName(p).constData(), 0666); },
         "is not a regular file"},
        {"folder", [](const QString& p) { QDir().mkdir(p); }, "cannot write the trace"},
    };
    int index = 0;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("trace%1").arg(index++));
        c.prepare(path);
        CTrace trace;
        // A pipe without a reader would hang here (ctest's time-out catches it).
        const bool opened = trace.Open(path);
        EXPECT_EQ(opened, *c.problem == '\0') << c.name;
        EXPECT_EQ(trace.IsWriting(), opened) << c.name;
        if (!opened) {
            EXPECT_TRUE(trace.Problem().contains(c.problem)) << trace.Problem().toStdString();
            // The message has to name the path as well as the reason.
            EXPECT_TRUE(trace.Problem().contains(path)) << c.name;
            continue;
        }
        trace.Event("tcp:127.0.0.1:5000", "connect");
        EXPECT_EQ(mode(path), 0600u) << c.name;
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        // Read while the trace is still open, so the line must have reached the file by then. The
        // leading space separates it from the time, which is not compared.
        EXPECT_TRUE(written.readAll().endsWith(" tcp:127.0.0.1:5000 connect\n")) << c.name;
    }
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep");

    // A pipe that someone reads is no trace file either: nothing is written
    // to the reader.
    const QString pipe = dir.filePath("read-pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0666), 0);
    // Without O_NONBLOCK this open would wait for a writer. With a reader present, opening the
    // pipe for writing could succeed, so the refusal has to come from the kind of file.
    const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    CTrace trace;
    EXPECT_FALSE(trace.Open(pipe));
    EXPECT_TRUE(trace.Problem().contains("is not a regular file"));
    // An event on a trace that did not open must be harmless and write nothing.
    trace.Event("tcp:127.0.0.1:5000", "connect");
    char byte = 0;
    // The read gives 0 when nobody has the pipe open for writing and -1 when a writer is there but
    // sent nothing; 1 would mean that a byte got through.
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
}

} // namespace
