// Settings read and changed by name from the command line (--show, --set).

#include "CConfiguration.h"
#include "CConnectionSettings.h"
#include "CPDProperties.h"
#include "CSettingsByName.h"
#include "CSettingsCommand.h"
#include "CSingleInstance.h"
#include "CWebSettings.h"
#include "RuntimeFolderOverride.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as "<missing>" and an empty one as no bytes, so a before and
// after comparison also notices a file that was deleted.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// What a command printed on one stream.
class Capture {
public:
    // Run takes a std::FILE*, so the output goes to a real file: tmpfile opens an unnamed one for
    // writing and reading, which goes away when it is closed.
    Capture() : m_file(std::tmpfile()) {}
    ~Capture() {
        if (m_file)
            std::fclose(m_file);
    }
    std::FILE* File() const { return m_file; }
    // Flushes what is still buffered, then reads from the start, so a second call gives the same
    // text. The read leaves the position at the end of the file.
    QString Text() const {
        std::fflush(m_file);
        std::rewind(m_file);
        QByteArray text;
        char buffer[4096];
        // Appends just the n bytes read, as the buffer has no terminating zero. Output of 5000
        // bytes comes in as 4096 and then 904, and a read of 0 ends the loop.
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, m_file))
            text.append(buffer, static_cast<qsizetype>(n));
        return QString::fromUtf8(text);
    }

private:
    std::FILE* m_file;
};

// What one run left behind. The tests below expect status 0 for success, 1 when the file could not
// be written and 2 for a refused name or value.
struct Result {
    int status;
    QString out;
    QString err;
};

// Runs the command inside the test process, where the settings path override and the changed
// environment apply to it. Each stream has its own capture, so a message on the wrong stream is
// noticed.
Result Command(const QStringList& assignments, bool show) {
    Capture out;
    Capture err;
    const int status = CSettingsCommand(assignments, show).Run(out.File(), err.File());
    // The texts are copied out here, before the captures close their files on return.
    return {status, out.Text(), err.Text()};
}

// Gives each test an empty folder of its own, with the settings path and XDG_RUNTIME_DIR both
// pointed into it. No settings file exists until a test or a command writes one.
class SettingsCommandTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // m_runtime has named this folder since construction, but it has to be made here. As a
        // subfolder it stays out of the QDir::Files listings compared below. The XDG convention
        // wants a runtime folder open to its owner alone, hence mode 0700.
        ASSERT_TRUE(QDir(m_dir.path()).mkdir("run"));
        ::chmod(QFile::encodeName(m_dir.filePath("run")).constData(), 0700);
        m_path = m_dir.filePath("Setting.ini");
        // Must be read before the override is replaced on the next line, or TearDown would put
        // back this test's own path.
        m_previousOverride = CConfiguration::GetPathOverride();
        CConfiguration::SetPathOverride(m_path);
    }
    // The override is static state shared by the whole test process, so a later test would
    // otherwise be left pointing into a removed folder.
    void TearDown() override { CConfiguration::SetPathOverride(m_previousOverride); }

    // A file as the dialogs leave it: a record saved, both sections written.
    void SaveAsTheDialogsDo(const std::function<void(CPDProperties&, CConnectionSettings&,
                                                     CWebSettings&)>& change = {}) {
        // Starts from default objects, not from the file, so a call puts back the program's own
        // settings whatever an earlier command stored. The optional callback changes them before
        // they are saved.
        CPDProperties props;
        CConnectionSettings connections;
        CWebSettings web;
        if (change)
            change(props, connections, web);
        props.SetDialogSaved(true);
        // The three saves go to the same file, each adding its own part. A failed ASSERT here
        // leaves this helper only; the test that called it goes on.
        ASSERT_TRUE(props.Save());
        ASSERT_TRUE(connections.Save());
        ASSERT_TRUE(web.Save());
    }

    // Must stay declared before m_runtime, whose initializer asks it for a path. Destruction runs
    // the other way round, so the environment is restored before the folder is deleted.
    QTemporaryDir m_dir;
    QString m_path;
    QString m_previousOverride;
    RuntimeFolderOverride m_runtime{m_dir.filePath("run")};
};

TEST_F(SettingsCommandTest, GoodValuesAreStoredWhereTheProgramReadsThem) {
    using Check =
        std::function<bool(const CPDProperties&, const CConnectionSettings&, const CWebSettings&)>;
    // The check gets all three settings objects, and each lambda names just the one it looks at.
    struct Case {
        QStringList set;
        Check stored;
    };
    const Case cases[] = {
        {{"CommandSet=1"}, [](auto& p, auto&, auto&) { return p.GetCommandSetNumber() == 1; }},
        // The dialog's choices by name, and names in any case.
        {{"commandset=utc1100(en)"},
         [](auto& p, auto&, auto&) { return p.GetCommandSetNumber() == 3; }},
        {{"FontName=Liberation Mono"},
         [](auto& p, auto&, auto&) { return p.GetFontName() == "Liberation Mono"; }},
        {{"Rows=10", "Columns=1"},
         [](auto& p, auto&, auto&) { return p.GetRows() == 10 && p.GetColumns() == 1; }},
        // #RRGGBB, stored with red in the low byte.
        {{"FontColor=#ff8000", "FontBackColor=#000000", "DisplayBackColor=#123456",
          "ClockColor=#00FF00"},
         [](auto& p, auto&, auto&) {
             // Red moves to the low byte: #ff8000 has red FF, green 80 and blue 00 and becomes
             // 0x000080FF, and #123456 becomes 0x00563412.
             return p.GetFontColor() == 0x000080FFu && p.GetFontBackColor() == 0 &&
                    p.GetDisplayBackColor() == 0x00563412u && p.GetClockColor() == 0x0000FF00u;
         }},
        {{"WindowX=-5", "WindowY=40", "WindowWidth=800", "WindowHeight=-1"},
         [](auto& p, auto&, auto&) {
             // GetPlacement fills its four arguments by reference. Negative numbers are good
             // values here, both for a position and for the height of -1.
             int x, y, w, h;
             p.GetPlacement(x, y, w, h);
             return x == -5 && y == 40 && w == 800 && h == -1;
         }},
        {{"HidePointer=1", "HidePointerSeconds=30", "HideHeader=yes"},
         [](auto& p, auto&, auto&) {
             // A switch takes "yes" as well as 1.
             return p.IsHidePointer() && p.GetHidePointerSeconds() == 30 && p.IsHideHeader();
         }},
        {{"HeaderFile=/srv/shop/header.jpg"},
         [](auto& p, auto&, auto&) { return p.GetHeaderFile() == "/srv/shop/header.jpg"; }},
        {{"FooterMode=Web page", "FooterSource=http://shop.example/footer.html"},
         [](auto& p, auto&, auto&) {
             // "Web page" is the dialog's name for mode 3. The source is accepted because the same
             // command sets a mode that uses one.
             return p.GetFooterMode() == 3 &&
                    p.GetFooterSource() == "http://shop.example/footer.html";
         }},
        {{"FooterMode=2", "FooterSource=/srv/shop/footer.bmp"},
         [](auto& p, auto&, auto&) {
             return p.GetFooterMode() == 2 && p.GetFooterSource() == "/srv/shop/footer.bmp";
         }},
        {{"SaverEnabled=1", "SaverSeconds=60", "SaverFile=/srv/shop/saver.html"},
         [](auto& p, auto&, auto&) {
             return p.IsSaverEnabled() && p.GetSaverSeconds() == 60 &&
                    p.GetSaverFile() == "/srv/shop/saver.html";
         }},
        {{"Port=7000"}, [](auto& p, auto&, auto&) { return p.GetPort() == 7000; }},
        {{"SerialPort=/dev/ttyUSB0", "SerialSpeed=115200", "SerialFraming=7e1",
          "SerialFlowControl=RTS/CTS"},
         [](auto&, auto& c, auto&) {
             // The framing was given as 7e1 and is described in capitals. Describe leaves out the
             // flow control, so that is compared separately.
             return c.m_serial.Describe() == "/dev/ttyUSB0 at 115200 7E1" &&
                    c.m_serial.flow == SerialLine::Flow::RtsCts;
         }},
        {{"VirtualPort=/run/user/1000/tavero-display"},
         [](auto&, auto& c, auto&) {
             return c.m_strVirtualPort == "/run/user/1000/tavero-display";
         }},
        {{"ListenAddress=127.0.0.1", "AllowedClients=192.168.1.0/24, ::1"},
         [](auto&, auto& c, auto&) {
             return c.m_strListenAddress == "127.0.0.1" &&
                    c.m_strAllowedClients == "192.168.1.0/24, ::1";
         }},
        {{"Web.Port=8080", "Web.Input=1", "web.origins=https://pos.example",
          "Web.Hosts=till-01.shop.example"},
         [](auto&, auto&, auto& w) {
             return w.m_nPort == 8080 && w.m_bInput && w.m_strOrigins == "https://pos.example" &&
                    w.m_strHosts == "till-01.shop.example";
         }},
        // The last of two assignments to one setting counts.
        {{"Rows=3", "Rows=4"}, [](auto& p, auto&, auto&) { return p.GetRows() == 4; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set.join(' ').toStdString());
        // Each case starts without a file, so a value stored by an earlier case cannot satisfy a
        // later one. For the first case there is nothing to remove, and the false returned is
        // ignored.
        QFile::remove(m_path);
        const Result result = Command(c.set, false);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, "");
        CPDProperties props;
        props.Load();
        // The values are checked on freshly loaded objects, so it is the file that is tested and
        // not what the command held in memory.
        EXPECT_TRUE(c.stored(props, CConnectionSettings::Load(), CWebSettings::Load()));
    }
}

// As in the dialog, the stored source is in the edit of its own mode only:
// a picture's path does not become a web page's address.
TEST_F(SettingsCommandTest, FooterSourceStaysWithItsModeAsInTheDialog) {
    struct Case {
        QStringList set;
        int mode;
        QString source;
    };
    // The file holds mode 2 with a picture before each case. Setting Rows, or mode 2 again, keeps
    // the path; a change to mode 3 or 1 empties the source, unless the same command gives a new
    // one.
    const Case cases[] = {
        {{"Rows=3"}, 2, "/srv/shop/footer.bmp"},
        {{"FooterMode=2"}, 2, "/srv/shop/footer.bmp"},
        {{"FooterMode=3"}, 3, ""},
        {{"FooterMode=1"}, 1, ""},
        {{"FooterMode=3", "FooterSource=http://shop.example/"}, 3, "http://shop.example/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set.join(' ').toStdString());
        // Saved anew inside the loop, because the case before may have changed the mode and
        // emptied the source.
        SaveAsTheDialogsDo([](CPDProperties& p, CConnectionSettings&, CWebSettings&) {
            p.SetFooterMode(2);
            p.SetFooterSource("/srv/shop/footer.bmp");
        });
        ASSERT_EQ(Command(c.set, false).status, 0);
        CPDProperties props;
        props.Load();
        EXPECT_EQ(props.GetFooterMode(), c.mode);
        EXPECT_EQ(props.GetFooterSource(), c.source);
    }
}

TEST_F(SettingsCommandTest, BadNameOrValueIsOneLineStatusTwoAndChangesNothing) {
    struct Case {
        QStringList set;
        QString line; // the whole line; empty: only its start is checked
    };
    const QString path = QDir::toNativeSeparators(m_path);
    // Several values lie just past a limit: Rows=11 against 10, Columns=0 against 1, 128
    // characters against 127 for FontName, and a slash with 129 more, 130 in all, against 129 for
    // HeaderFile.
    const Case cases[] = {
        {{"Rows=11"}, "tavero: --set Rows=11: Enter an integer between 1 and 10."},
        {{"Columns=0"}, "tavero: --set Columns=0: Enter an integer between 1 and 30."},
        {{"Rows=two"}, "tavero: --set Rows=two: Enter an integer."},
        {{"SaverSeconds=1.5"}, "tavero: --set SaverSeconds=1.5: Enter an integer."},
        {{"FontName=" + QString(128, u'x')},
         "tavero: --set FontName=" + QString(128, u'x') + ": Enter no more than 127 characters."},
        {{"HeaderFile=/" + QString(129, u'x')},
         "tavero: --set HeaderFile=/" + QString(129, u'x') +
             ": Enter no more than 129 characters."},
        {{"FontColor=#12345"}, "tavero: --set FontColor=#12345: use #RRGGBB, for example #FF8000"},
        {{"ClockColor=yellow"},
         "tavero: --set ClockColor=yellow: use #RRGGBB, for example #FF8000"},
        {{"CommandSet=4"},
         "tavero: --set CommandSet=4: use one of 0 (Vantrel), 1 (Epson), 2 (UTC1100(SD)), 3 "
         "(UTC1100(EN))"},
        {{"FooterMode=Clock"},
         "tavero: --set FooterMode=Clock: use one of 0 (None), 1 (System Clock), 2 (Picture), 3 "
         "(Web page)"},
        {{"HidePointer=maybe"}, "tavero: --set HidePointer=maybe: use 1 or 0"},
        {{"HideHeader="}, "tavero: --set HideHeader=: use 1 or 0"},
        {{"Port=0"}, "tavero: --set Port=0: Enter an integer between 1 and 65535."},
        {{"Port=port"}, "tavero: --set Port=port: Enter an integer."},
        {{"FontName=a\tb"}, "tavero: --set FontName=a\tb: holds a control character"},
        // A source only shows with a picture or a web page footer.
        {{"FooterSource=/srv/footer.jpg"},
         "tavero: --set FooterSource=/srv/footer.jpg: is used only with FooterMode 2 (Picture) "
         "or 3 (Web page)"},
        {{"Foo=1"}, "tavero: --set Foo=1: no setting is named Foo (tavero --show lists them)"},
        {{"Rows"}, "tavero: --set Rows: write Name=value"},
        {{"Data=00"}, "tavero: --set Data=00: no setting is named Data (tavero --show lists them)"},
        {{"SerialSpeed=9601"}, ""},
        {{"SerialFraming=9Q1"}, ""},
        {{"SerialFlowControl=sometimes"}, ""},
        {{"VirtualPort=tavero-display"}, ""},
        {{"ListenAddress=no.such.address"}, ""},
        {{"AllowedClients=192.168.1.300"}, ""},
        {{"Web.Port=80800"}, ""},
        {{"Web.Origins=pos.example"}, ""},
        {{"Web.Hosts=a b"}, ""},
        // Good ones before a bad one are not written either.
        {{"CommandSet=1", "SerialPort=/dev/ttyUSB0", "Web.Port=8080", "Rows=99"},
         "tavero: --set Rows=99: Enter an integer between 1 and 10."},
    };
    // Gives the file a record and a serial port that differ from what the last case asks for, so a
    // partial write of its good assignments would change the bytes.
    SaveAsTheDialogsDo([](CPDProperties& p, CConnectionSettings& c, CWebSettings&) {
        p.SetRows(3);
        c.m_serial.device = "/dev/ttyS0";
    });
    // One snapshot serves all the cases, since none of them may change the file.
    const QByteArray before = ReadAll(m_path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set.join(' ').toStdString());
        const Result result = Command(c.set, false);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        // One newline, and that at the end, means exactly one complete line.
        EXPECT_EQ(result.err.count('\n'), 1);
        EXPECT_TRUE(result.err.endsWith('\n'));
        // The refused assignment is the last of its case, which is why back() names it. For cases
        // without a full text, the wording after the colon is left open.
        if (c.line.isEmpty())
            EXPECT_TRUE(result.err.startsWith("tavero: --set " + c.set.back() + ": "))
                << result.err.toStdString();
        else
            EXPECT_EQ(result.err, c.line + "\n");
        EXPECT_EQ(ReadAll(m_path), before);
    }
    // Checks that the refused commands left no other file beside the settings.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"Setting.ini"});

    // A stored value the dialog would refuse is named where it is, as the
    // dialog would refuse OK until it is put right.
    CPDProperties props;
    props.Load();
    // The setter and Save let 50 through, which is how an out of range value gets into the file
    // for the next command to find.
    props.SetRows(50);
    ASSERT_TRUE(props.Save());
    const QByteArray damaged = ReadAll(m_path);
    // CommandSet=1 is good in itself but is refused with the stored Rows. The message names the
    // file in place of --set, as the bad value did not come from the command line.
    const Result stored = Command({"CommandSet=1"}, false);
    EXPECT_EQ(stored.status, 2);
    EXPECT_EQ(stored.err, "tavero: Rows=50 in " + path + ": Enter an integer between 1 and 10.\n");
    EXPECT_EQ(ReadAll(m_path), damaged);
    // The same assignment passes once Rows=5 comes with it, so the check looks at the settings as
    // they would be after the assignments, not at the file as it stands.
    EXPECT_EQ(Command({"Rows=5", "CommandSet=1"}, false).status, 0);
}

// What --show prints, fed back to --set on an empty file, writes the same
// file as the dialogs wrote.
TEST_F(SettingsCommandTest, ShowFedBackAsSetWritesTheSameFile) {
    // Includes values that are easy to lose on the way: spaces around the font name, a space
    // inside a path, and an equals sign inside the footer source.
    SaveAsTheDialogsDo([](CPDProperties& p, CConnectionSettings& c, CWebSettings& w) {
        p.SetCommandSetNumber(2);
        p.SetFontName(" Liberation Sans Narrow ");
        p.SetRows(4);
        p.SetColumns(24);
        p.SetFontBackColor(0x00112233);
        p.SetFontColor(0x00445566);
        p.SetDisplayBackColor(0x00778899);
        p.SetClockColor(0x00AABBCC);
        p.SetPlacement(10, 20, 640, 480);
        p.SetHidePointer(true);
        p.SetHidePointerSeconds(5);
        p.SetHideHeader(true);
        p.SetHeaderFile("/srv/shop/header picture.jpg");
        p.SetFooterMode(3);
        p.SetFooterSource("http://shop.example/a=b");
        p.SetSaverEnabled(true);
        p.SetSaverSeconds(300);
        p.SetSaverFile("/srv/shop/saver.html");
        p.SetPort(7001);
        c.m_strVirtualPort = "/run/user/1000/pole";
        // The option text gives device, speed and framing, and std::nullopt means no error. The
        // flow control is set on its own line.
        ASSERT_EQ(c.m_serial.SetFromOption("/dev/ttyUSB1:19200:8E2"), std::nullopt);
        c.m_serial.flow = SerialLine::Flow::XonXoff;
        c.m_strListenAddress = "::1";
        c.m_strAllowedClients = "10.0.0.0/8";
        w.m_nPort = 8443;
        w.m_strCertificate = "/etc/tavero/cert.pem";
        w.m_strKey = "/etc/tavero/key.pem";
        w.m_bInput = true;
        w.m_strOrigins = "https://pos.example";
        w.m_strHosts = "till-01.shop.example";
    });
    const QByteArray original = ReadAll(m_path);
    const Result shown = Command({}, true);
    ASSERT_EQ(shown.status, 0);
    EXPECT_EQ(shown.err, "");
    QStringList lines = shown.out.split('\n');
    // Splitting text that ends in a newline leaves an empty last piece. Taking it off proves the
    // final newline and leaves lines that can be passed on as assignments.
    ASSERT_EQ(lines.takeLast(), "");
    // Every setting once, in the documented order.
    QStringList names;
    for (const QString& line : lines)
        names << line.section('=', 0, 0);
    // Comparing the whole lists catches a missing, repeated or misplaced name at once.
    EXPECT_EQ(names, CSettingsByName::Names());
    // The stored 0x00445566 has red 66 in its low byte, green 55 and blue 44, so it is shown as
    // #665544.
    EXPECT_TRUE(lines.contains("FontColor=#665544"));
    EXPECT_TRUE(lines.contains("FooterSource=http://shop.example/a=b"));
    EXPECT_TRUE(lines.contains("SerialFraming=8E2"));
    EXPECT_TRUE(lines.contains("Web.Port=8443"));

    // With the file gone, what is written next can come only from the shown lines and the
    // defaults.
    ASSERT_TRUE(QFile::remove(m_path));
    // Each line is passed as one argument with no shell between, so values with spaces need no
    // quoting.
    const Result set = Command(lines, false);
    ASSERT_EQ(set.status, 0) << set.err.toStdString();
    // Comparing bytes also covers anything in the file that --show does not print.
    EXPECT_EQ(ReadAll(m_path), original);
    EXPECT_EQ(Command({}, true).out, shown.out);
}

TEST_F(SettingsCommandTest, MissingOrDamagedFileShowsTheDefaults) {
    const Result missing = Command({}, true);
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(missing.err, "");
    EXPECT_FALSE(QFile::exists(m_path)) << "--show made a file";
    // The newline in each text pins the end of the value: without it, Rows=2 would also be found
    // in a line Rows=20.
    for (const char* line :
         {"CommandSet=0\n", "FontName=Arial\n", "Rows=2\n", "Columns=20\n",
          "FontBackColor=#0080FF\n", "FontColor=#FFFFFF\n", "DisplayBackColor=#0080FF\n",
          "ClockColor=#FFFF00\n", "WindowWidth=-1\n", "FooterMode=1\n", "SaverSeconds=100\n",
          "Port=6688\n", "SerialSpeed=9600\n", "SerialFraming=8N1\n", "Web.Port=0\n"})
        EXPECT_TRUE(missing.out.contains(line)) << line;

    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Damages two sections at once: a record that cannot be read and a speed that is no number.
    file.write("[Setting]\r\nver=2\r\nData=00FF\r\n[Connections]\r\nSerialSpeed=fast\r\n");
    file.close();
    const Result damaged = Command({}, true);
    EXPECT_EQ(damaged.status, 0);
    // Damaged settings show the same values as a missing file, and the status stays 0. The trouble
    // is told on the error stream alone, one line for each damaged section.
    EXPECT_EQ(damaged.out, missing.out);
    EXPECT_EQ(damaged.err.count('\n'), 2) << damaged.err.toStdString();
    EXPECT_TRUE(damaged.err.startsWith("tavero: the settings in " + m_path + " cannot be read"));
    EXPECT_TRUE(damaged.err.contains("SerialSpeed in [Connections]"));
}

// The file is replaced, never rewritten in place: a reader (or a power cut)
// sees the old file or the new one. Other sections and lines stay.
TEST_F(SettingsCommandTest, SetReplacesTheFileWholeKeepingWhatItDoesNotOwn) {
    SaveAsTheDialogsDo();
    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("[Shop]\r\nName=Corner Shop\r\n");
    file.close();
    const QString old = m_dir.filePath("old.ini");
    // A hard link gives the same file a second name. Writing in place would show through both
    // names, while putting a new file at m_path leaves the old bytes under old.ini.
    ASSERT_EQ(::link(QFile::encodeName(m_path).constData(), QFile::encodeName(old).constData()), 0);
    const QByteArray before = ReadAll(m_path);

    ASSERT_EQ(Command({"Rows=4", "SerialPort=/dev/ttyUSB0"}, false).status, 0);
    EXPECT_EQ(ReadAll(old), before) << "the file was changed in place";
    const QByteArray after = ReadAll(m_path);
    // Needed beside the check above, which would also pass if the command had written nothing.
    EXPECT_NE(after, before);
    EXPECT_TRUE(after.contains("[Shop]\r\nName=Corner Shop\r\n"));
    EXPECT_TRUE(after.contains("SerialPort=/dev/ttyUSB0\r\n"));
    QStringList files = QDir(m_dir.path()).entryList(QDir::Files);
    files.sort();
    // The sort goes by character code, so the capital S comes before the small o. A temporary file
    // left behind would show up in this list.
    EXPECT_EQ(files, (QStringList{"Setting.ini", "old.ini"}));

    // Only the parts named are written: no record where none was set.
    ASSERT_TRUE(QFile::remove(m_path));
    ASSERT_EQ(Command({"Web.Port=8080"}, false).status, 0);
    // A section is written whole: setting the port alone writes all six keys, the others with
    // their defaults, while [Setting] and [Connections] do not appear.
    EXPECT_EQ(ReadAll(m_path), "[Web]\r\nPort=8080\r\nCertificate=\r\nKey=\r\nInput=0\r\n"
                               "Origins=\r\nHosts=\r\n");
}

// A file that cannot be written is said, with status 1, and what was there
// stays: a file too large to be the program's is never replaced, and a
// folder that is not there is not made.
TEST_F(SettingsCommandTest, FileThatCannotBeWrittenIsStatusOneAndStaysAsItWas) {
    SaveAsTheDialogsDo();
    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // The file already holds the saved settings, so adding kMaxFileSize bytes takes it past the
    // limit whatever their length.
    file.write(QByteArray(CConfiguration::kMaxFileSize, ';'));
    file.close();
    const QByteArray before = ReadAll(m_path);
    const Result result = Command({"Rows=4"}, false);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "tavero: the settings could not be written to " + m_path + "; nothing was changed\n");
    EXPECT_EQ(ReadAll(m_path), before);

    // Neither the folder nor the file exists. TearDown restores the path from before the test, so
    // this second override needs no undoing here.
    const QString missing = m_dir.filePath("missing/Setting.ini");
    CConfiguration::SetPathOverride(missing);
    EXPECT_EQ(Command({"Rows=4"}, false).status, 1);
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("missing")));
}

// A running Tavero reads the file only at start: --set says so, and only then.
TEST_F(SettingsCommandTest, SetSaysARunningTaveroTakesTheSettingsAtItsNextStart) {
    // The complete error output expected, so the checks below also fail if anything is printed
    // besides the note.
    const QString note = "tavero: " + CSettingsCommand::RunningNote() + "\n";
    EXPECT_EQ(Command({"Rows=3"}, false).err, "");
    {
        // Stands for a running Tavero as long as this block lasts. The test's own runtime folder
        // keeps a Tavero in use on the same machine from counting, so IsFirst can be required.
        const CSingleInstance running(CSingleInstance::kProgram);
        ASSERT_TRUE(running.IsFirst());
        // Sets and shows in one run: the output already has the new Rows, and the note goes to the
        // error stream, so it does not mix with the listing.
        const Result result = Command({"Rows=4"}, true);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, note);
        EXPECT_TRUE(result.out.contains("\nRows=4\n"));
        // Only --set changes anything a running Tavero would miss.
        EXPECT_EQ(Command({}, true).err, "");
    }
    // The instance ended with the block, so the note is gone again: it depends on what runs now,
    // not on an earlier command.
    EXPECT_EQ(Command({"Rows=5"}, false).err, "");
}

} // namespace
