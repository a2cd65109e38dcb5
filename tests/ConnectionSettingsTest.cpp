/*
 * Checks how connection settings are read from option text and from an INI file, and how they are
 * written back. The first tests drive SerialLine directly, with text in and either fields or an
 * error message out. The others share a fixture that points CConfiguration at a file in a
 * temporary directory, so that Load and Save work on bytes the test wrote itself. They compare
 * loaded objects with expected ones, and the raw file with its earlier content, since saving must
 * leave foreign lines alone.
 */
#include "CAccessRules.h"
#include "CConfiguration.h"
#include "CConnectionSettings.h"
#include "CWebSettings.h"
#include "SettingsRecord.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

struct OptionCase {
    const char* text;
    const char* device;
    int speed;
    const char* framing;
};

// Colons may belong to the device name, so only a tail that reads as speed, or speed and framing,
// is split off. From "...usb-0:2:1.0:4800" the 4800 is taken as speed and "...usb-0:2:1.0" stays
// the name. A closing colon ends the name, which is why "/dev/odd:9600:" keeps 9600 in the device
// and leaves the speed at 19200.
TEST(SerialOption, DeviceSpeedAndFramingAreTakenApart) {
    // Parts left out keep what was there before (here 19200 7E2).
    const OptionCase cases[] = {
        {"/dev/ttyS0", "/dev/ttyS0", 19200, "7E2"},
        {"/dev/ttyUSB0:115200", "/dev/ttyUSB0", 115200, "7E2"},
        {"/dev/ttyUSB0:9600:8N1", "/dev/ttyUSB0", 9600, "8N1"},
        {"/dev/ttyS1:1200:7o1", "/dev/ttyS1", 1200, "7O1"},
        // Device names with colons of their own stay whole.
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0",
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", 19200, "7E2"},
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0:38400:8N2",
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", 38400, "8N2"},
        // Read alike whether the device is plugged in or not (none of these
        // exist here): a tail that is no speed and framing is the name's.
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0",
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0", 19200, "7E2"},
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0:4800",
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0", 4800, "7E2"},
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0:9600:8n1",
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0", 9600, "8N1"},
        // A colon at the end closes the name, whatever comes before it.
        {"/dev/ttyS0:", "/dev/ttyS0", 19200, "7E2"},
        {"/dev/odd:9600:", "/dev/odd:9600", 19200, "7E2"},
        {"/dev/odd:1:8N1:", "/dev/odd:1:8N1", 19200, "7E2"},
        {"", "", 19200, "7E2"},
    };
    for (const OptionCase& c : cases) {
        SerialLine line;
        // These values differ from the defaults of 9600 8N1, so a part that was wrongly reset to
        // its default would show up.
        line.speed = 19200;
        line.dataBits = 7;
        line.parity = 'E';
        line.stopBits = 2;
        EXPECT_EQ(line.SetFromOption(c.text), std::nullopt) << c.text;
        EXPECT_EQ(line.device, c.device) << c.text;
        EXPECT_EQ(line.speed, c.speed) << c.text;
        // Framing joins data bits, parity and stop bits, with the parity in upper case: "7o1"
        // comes back as "7O1".
        EXPECT_EQ(line.Framing(), c.framing) << c.text;
    }
}

TEST(SerialOption, BadValuesAreRefusedNamingTheValueAndWhatIsAccepted) {
    struct Case {
        const char* text;
        const char* named;
        const char* accepted;
    };
    // A lone number such as 9601 after the last colon counts as a wrong speed, even behind a
    // device name with colons of its own. A missing device is refused once a colon is present, as
    // in ":9600", although entirely empty text is accepted.
    const Case cases[] = {
        {"/dev/ttyS0:9601", "\"9601\"", "115200"},
        {"/dev/ttyS0:0", "\"0\"", "1200"},
        {"x:9600:9Q1", "\"9Q1\"", "8N1"},
        {"x:9600:8N", "\"8N\"", "7E1"},
        {"x:9601:8N1", "\"9601\"", "9600"},
        {":9600", "\":9600\"", "DEVICE[:SPEED[:FRAMING]]"},
        {":", "\":\"", "DEVICE[:SPEED[:FRAMING]]"},
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0:9601", "\"9601\"", "9600"},
    };
    for (const Case& c : cases) {
        SerialLine line;
        const std::optional<QString> error = line.SetFromOption(c.text);
        // The error must exist before it is dereferenced below, so this ends the test instead of
        // carrying on.
        ASSERT_TRUE(error.has_value()) << c.text;
        EXPECT_TRUE(error->contains(c.named)) << error->toStdString();
        EXPECT_TRUE(error->contains(c.accepted)) << error->toStdString();
        // Nothing of a refused value is taken.
        EXPECT_EQ(line, SerialLine()) << c.text;
    }
}

TEST(SerialOption, FlowControlNames) {
    // One object is used for all calls, so None has to replace XonXoff and cannot pass merely by
    // being the initial value. Upper or lower case and the slash make no difference to the names.
    SerialLine line;
    EXPECT_EQ(line.SetFlow("RTS/CTS"), std::nullopt);
    EXPECT_EQ(line.flow, SerialLine::Flow::RtsCts);
    EXPECT_EQ(line.SetFlow("xonxoff"), std::nullopt);
    EXPECT_EQ(line.flow, SerialLine::Flow::XonXoff);
    EXPECT_EQ(line.SetFlow("None"), std::nullopt);
    EXPECT_EQ(line.flow, SerialLine::Flow::None);
    const std::optional<QString> error = line.SetFlow("hardware");
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains("\"hardware\"") && error->contains("rtscts"));
}

// The path override is shared by the whole process, so the previous value is kept and put back
// after each test. GoogleTest builds a new fixture for each test, which gives each one an empty
// directory of its own.
class ConnectionSettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath("Setting.ini");
        m_previous = CConfiguration::GetPathOverride();
        CConfiguration::SetPathOverride(m_path);
    }
    void TearDown() override { CConfiguration::SetPathOverride(m_previous); }

    void WriteFile(const QByteArray& bytes) {
        QFile file(m_path);
        // A failing ASSERT returns only from this helper; the test is marked as failed but goes
        // on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray FileBytes() {
        QFile file(m_path);
        // A file that cannot be opened gives the same empty result as an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    QString m_path;
    QString m_previous;
};

// Allowed clients as the file gives them: a blank value is the setting left
// empty (anyone), and what would make anyone of a typing slip is refused.
TEST_F(ConnectionSettingsFile, AllowedClientsOfTheFileNeverMeanAnyoneByAccident) {
    struct Case {
        QByteArray value;
        bool accepted;
    };
    // The explicit length 11 keeps the zero byte and the "/0" after it: 8 characters, the zero and
    // 2 more. Without it the array would end at the zero byte and look like the valid 10.0.0.1.
    const Case cases[] = {
        {"", true},       {"10.0.0.1", true}, {QByteArray("10.0.0.1\0/0", 11), false},
        {",", false},     {"/0", false},      {"10.0.0.0 /8", false},
        {"127.1", false},
    };
    for (const Case& c : cases) {
        WriteFile("[Connections]\r\nAllowedClients=" + c.value + "\r\n");
        std::vector<CAccessRules::Network> networks;
        const auto error =
            CAccessRules::ParseAllowed(CConnectionSettings::Load().m_strAllowedClients, networks);
        EXPECT_EQ(!error.has_value(), c.accepted) << c.value.toStdString();
        if (!c.accepted) {
            // A refusal leaves no partly read list behind, so it has to be recognised by the
            // returned error.
            EXPECT_TRUE(networks.empty()) << c.value.toStdString();
        }
    }
}

TEST_F(ConnectionSettingsFile, MissingFileOrSectionGivesTheDefaults) {
    EXPECT_EQ(CConnectionSettings::Load(), CConnectionSettings());
    // The key has a name that is also used in [Connections], but here it stands in another section
    // and must have no effect.
    WriteFile("[Other]\r\nVirtualPort=/tmp/x\r\n");
    QStringList problems;
    EXPECT_EQ(CConnectionSettings::Load(&problems), CConnectionSettings());
    EXPECT_TRUE(problems.isEmpty());
    EXPECT_EQ(CConnectionSettings().m_serial.Describe(), " at 9600 8N1");
}

TEST_F(ConnectionSettingsFile, SavedBesideTheRecordWhichStaysByteForByte) {
    SettingsRecord record;
    record.m_nPort = 7001;
    ASSERT_TRUE(CConfiguration::Write("Setting", "Data", record));
    // FileBytes is evaluated before WriteFile truncates the file, so the saved record is kept and
    // the comment and the foreign section are added behind it.
    WriteFile(FileBytes() + "; kept\r\n[Mine]\r\nkey=value\r\n");
    const QByteArray before = FileBytes();

    CConnectionSettings settings;
    settings.m_strVirtualPort = "/tmp/tavero-display";
    ASSERT_EQ(settings.m_serial.SetFromOption("/dev/ttyUSB0:19200:7E1"), std::nullopt);
    ASSERT_EQ(settings.m_serial.SetFlow("xonxoff"), std::nullopt);
    settings.m_strListenAddress = "127.0.0.1";
    settings.m_strAllowedClients = "192.168.1.0/24, ::1";
    ASSERT_TRUE(settings.Save());

    const QByteArray after = FileBytes();
    // Everything that was there is still there, in the same place.
    EXPECT_TRUE(after.startsWith(before)) << after.toStdString();
    // The section did not exist, so it is appended as a whole. The single option text given above
    // is stored under three keys: port, speed and framing.
    EXPECT_TRUE(after.endsWith("[Connections]\r\n"
                               "VirtualPort=/tmp/tavero-display\r\n"
                               "SerialPort=/dev/ttyUSB0\r\n"
                               "SerialSpeed=19200\r\n"
                               "SerialFraming=7E1\r\n"
                               "SerialFlowControl=xonxoff\r\n"
                               "ListenAddress=127.0.0.1\r\n"
                               "AllowedClients=192.168.1.0/24, ::1\r\n"))
        << after.toStdString();
    EXPECT_EQ(CConnectionSettings::Load(), settings);
    SettingsRecord again;
    ASSERT_TRUE(CConfiguration::Read("Setting", "Data", again));
    EXPECT_EQ(again.m_nPort, 7001);

    // Values the reader would trim or unquote come back as they were.
    for (const char* odd : {" /tmp/a b ", "\"quoted\"", "'half", "tab\t"}) {
        // The field is set directly, without SetFromOption, so only saving and loading act on the
        // odd text.
        settings.m_serial.device = odd;
        ASSERT_TRUE(settings.Save()) << odd;
        EXPECT_EQ(CConnectionSettings::Load().m_serial.device, odd);
    }

    // Saving again changes the lines in place.
    settings.m_strVirtualPort.clear();
    ASSERT_TRUE(settings.Save());
    // After six saves there is still one section, so later saves find the existing one. The
    // cleared port must also come back empty rather than with its old value.
    EXPECT_EQ(FileBytes().count("[Connections]"), 1);
    EXPECT_EQ(CConnectionSettings::Load(), settings);
}

TEST_F(ConnectionSettingsFile, HandEditedValuesAreReadAndBadOnesGetTheirDefault) {
    // Section and key names match in any case, line ends may be a bare LF, and blanks around a
    // value are dropped. One bad value does not stop the rest: 9601 falls back to 9600, while the
    // framing on the next line is still read as 8E2.
    WriteFile("[connections]\n"
              "  virtualport = /run/pole  \n"
              "SERIALPORT=/dev/ttyS3\n"
              "SerialSpeed=9601\n"
              "SerialFraming=8e2\n"
              "SerialFlowControl=sometimes\n");
    QStringList problems;
    const CConnectionSettings settings = CConnectionSettings::Load(&problems);
    EXPECT_EQ(settings.m_strVirtualPort, "/run/pole");
    EXPECT_EQ(settings.m_serial.device, "/dev/ttyS3");
    EXPECT_EQ(settings.m_serial.speed, 9600);
    EXPECT_EQ(settings.m_serial.Framing(), "8E2");
    EXPECT_EQ(settings.m_serial.flow, SerialLine::Flow::None);
    // The count is asserted first because the next lines index the list. The speed problem comes
    // before the flow control problem.
    ASSERT_EQ(problems.size(), 2);
    EXPECT_TRUE(problems[0].contains("SerialSpeed") && problems[0].contains("9601"));
    EXPECT_TRUE(problems[1].contains("SerialFlowControl") && problems[1].contains("sometimes"));
}

TEST_F(ConnectionSettingsFile, ValueWithALineBreakIsRefusedAndTheFileKept) {
    WriteFile("[Setting]\nver=2\n");
    CConnectionSettings settings;
    // Written as it is, this value would be read back as further lines, a second [Setting] with
    // ver=3. Save returns false and the old content must remain untouched.
    settings.m_strVirtualPort = "/tmp/x\n[Setting]\nver=3";
    EXPECT_FALSE(settings.Save());
    EXPECT_EQ(FileBytes(), "[Setting]\nver=2\n");
}

} // namespace

TEST_F(ConnectionSettingsFile, WebSectionIsReadAndWrittenBesideTheRest) {
    // The origins contain commas, colons and slashes and are kept as one string.
    WriteFile("[Setting]\r\nver=2\r\n[web]\r\nport = 8080 \r\nINPUT=1\r\n"
              "Origins=https://pos.example, http://10.0.0.5:3000\r\n");
    QStringList problems;
    CWebSettings web = CWebSettings::Load(&problems);
    EXPECT_TRUE(problems.isEmpty());
    EXPECT_EQ(web.m_nPort, 8080);
    EXPECT_TRUE(web.m_bInput);
    EXPECT_EQ(web.m_strOrigins, "https://pos.example, http://10.0.0.5:3000");
    EXPECT_FALSE(web.UsesTls());

    // Without a certificate and a key UsesTls is false, as checked above. Both are set here so
    // that the comparison after saving covers them too.
    web.m_strCertificate = "/etc/tavero/cert.pem";
    web.m_strKey = "/etc/tavero/key.pem";
    ASSERT_TRUE(web.Save());
    EXPECT_TRUE(FileBytes().startsWith("[Setting]\r\nver=2\r\n"));
    EXPECT_EQ(CWebSettings::Load(), web);

    // A value that cannot be used leaves that part off, and says so.
    struct Case {
        QByteArray line;
        int port;
        bool input;
        bool problem;
    };
    // Port 0 and an empty value both mean off and are no problem, and 65535 is the highest port
    // accepted. 65536, -1 and "80 80" give 0 with one problem reported. Input takes "yes" as well
    // as the 1 used above, while 2 is refused and leaves it off.
    const Case cases[] = {
        {"Port=", 0, false, false},          {"Port=0", 0, false, false},
        {"Port=65535", 65535, false, false}, {"Port=65536", 0, false, true},
        {"Port=-1", 0, false, true},         {"Port=80 80", 0, false, true},
        {"Input=yes", 0, true, false},       {"Input=2", 0, false, true},
        {"Input=", 0, false, false},
    };
    for (const Case& c : cases) {
        WriteFile("[Web]\r\n" + c.line + "\r\n");
        // The list is shared by all cases and is cleared so that the count below belongs to one
        // case alone.
        problems.clear();
        const CWebSettings read = CWebSettings::Load(&problems);
        EXPECT_EQ(read.m_nPort, c.port) << c.line.toStdString();
        EXPECT_EQ(read.m_bInput, c.input) << c.line.toStdString();
        EXPECT_EQ(problems.size(), c.problem ? 1 : 0) << c.line.toStdString();
    }
}
