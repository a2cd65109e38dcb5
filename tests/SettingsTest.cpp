/*
 * Checks the settings record as bytes in memory and as hex text in an ini file, along with the
 * values computed from it, such as the shown color and the cell sizes. The file tests point
 * CConfiguration's path override at a temporary folder, write or save a file there, load it into
 * properties that start far from the defaults, and compare whole records byte by byte. Expected
 * file contents come from helpers that encode the record themselves, so an error in the program's
 * encoder can't cancel itself out. The path override and the environment are shared by the whole
 * process, so tests that change them put them back.
 */
#include "CConfiguration.h"
#include "CPDProperties.h"
#include "Rect.h"
#include "SettingsRecord.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// Copies the bytes, so the result is a snapshot that later changes to the record don't touch.
// Tests use it both before and after a change.
QByteArray RecordBytes(const SettingsRecord& record) {
    return QByteArray(reinterpret_cast<const char*>(&record), sizeof(record));
}

// The profile structure encoding, written out independently of the code under test.
QByteArray EncodeStructure(const QByteArray& bytes, bool upper) {
    // The checksum is the low byte of the sum of all bytes, appended as one more byte before the
    // hex conversion. For the bytes FF 02 the sum is 0x101, the checksum 01 and the text "FF0201".
    unsigned sum = 0;
    for (char c : bytes)
        sum += static_cast<unsigned char>(c);
    QByteArray all = bytes;
    all.append(static_cast<char>(sum & 0xFF));
    return upper ? all.toHex().toUpper() : all.toHex();
}

// A file that can't be opened reads as empty, so this can't tell a missing file from an empty one;
// tests that care ask QFile::exists.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The asserts need a function returning void, and a failure leaves only this helper, not the
// calling test. The file is closed on return, so the data is there for the next reader.
void WriteAll(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

// Each UTF-16 unit goes out low byte first, so U+00FC becomes FC 00. Callers that want a file
// without the mark cut off the first two bytes.
QByteArray Utf16LeWithBom(const QString& text) {
    QByteArray out("\xFF\xFE", 2);
    for (QChar c : text) {
        out.append(static_cast<char>(c.unicode() & 0xFF));
        out.append(static_cast<char>(c.unicode() >> 8));
    }
    return out;
}

// A record that differs from the defaults in every field.
void SetEveryField(CPDProperties& p) {
    p.SetFontName(QStringLiteral("Courier New"));
    p.SetHeaderFile(QStringLiteral("C:\\pics\\header.jpg"));
    p.SetFontBackColor(0x00102030);
    p.SetFontColor(0x00405060);
    p.SetDisplayBackColor(0x00708090);
    p.SetColumns(16);
    p.SetRows(4);
    p.SetPort(9100);
    p.SetFooterMode(3);
    // The two letters outside ASCII take one unit each in the record but two bytes each in UTF-8,
    // so a mix-up of encodings or lengths would show.
    p.SetFooterSource(QStringLiteral("http://example.invalid/f\u00FC\u00DFer.html"));
    p.SetSaverEnabled(true);
    p.SetSaverSeconds(42);
    p.SetSaverFile(QStringLiteral("/srv/saver.html"));
    p.SetClockColor(0x00ABCDEF);
    p.SetDialogSaved(true);
    p.SetHidePointer(true);
    p.SetHidePointerSeconds(7);
    // The negative x makes sure the sign survives storing.
    p.SetPlacement(-10, 20, 800, 600);
    p.SetHideHeader(true);
    p.SetCommandSetNumber(3);
}

} // namespace

// Pins the defaults twice, through the getters and as stored bytes. Files hold the record as raw
// bytes, so a moved field would make existing files load wrong values even if every getter still
// agreed.
TEST(SettingsRecordTest, DefaultsMatchTheTable) {
    CPDProperties p;
    EXPECT_EQ(p.GetFontName(), QStringLiteral("Arial"));
    EXPECT_EQ(p.GetHeaderFile(), QString());
    EXPECT_EQ(p.GetFontBackColor(), 0x00FF8000u);
    EXPECT_EQ(p.GetFontColor(), 0x00FFFFFFu);
    EXPECT_EQ(p.GetDisplayBackColor(), 0x00FF8000u);
    EXPECT_EQ(p.GetColumns(), 20);
    EXPECT_EQ(p.GetRows(), 2);
    EXPECT_EQ(p.GetPort(), 6688);
    EXPECT_EQ(p.GetFooterMode(), 1);
    EXPECT_EQ(p.GetFooterSource(), QString());
    EXPECT_FALSE(p.IsSaverEnabled());
    EXPECT_EQ(p.GetSaverSeconds(), 100);
    EXPECT_EQ(p.GetSaverFile(), QString());
    EXPECT_EQ(p.GetClockColor(), 0x0000FFFFu);
    EXPECT_FALSE(p.GetDialogSaved());
    EXPECT_FALSE(p.IsHidePointer());
    EXPECT_EQ(p.GetHidePointerSeconds(), 0);
    // None of the expected results is 1, so a value GetPlacement fails to set is noticed.
    int x = 1, y = 1, w = 1, h = 1;
    p.GetPlacement(x, y, w, h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_FALSE(p.IsHideHeader());
    EXPECT_EQ(p.GetCommandSetNumber(), 0);

    // These belong to the properties object beside m_settings. Save encodes m_settings alone, so
    // they are not kept in the file.
    EXPECT_EQ(p.m_nHorzGap, 1);
    EXPECT_EQ(p.m_nVertGap, 1);
    EXPECT_EQ(p.GetWriteMode(), 0);
    EXPECT_EQ(p.m_nBrightness, 255);
    EXPECT_EQ(p.GetCursorIndex(), 0);
    EXPECT_EQ(p.m_fWidthRatio, 5.0f / 7.0f);
    EXPECT_EQ(p.m_fHeightRatio, 2.0f);

    // The stored layout: little-endian values at their offsets, zeros after "Arial".
    const QByteArray bytes = RecordBytes(p.m_settings);
    // Five letters of two bytes each and a two-byte terminator make 12 bytes; the rest of the
    // 256-byte font field must be zero too.
    EXPECT_EQ(bytes.mid(0, 12), QByteArray("A\0r\0i\0a\0l\0\0\0", 12));
    EXPECT_EQ(bytes.mid(12, 256 - 12), QByteArray(256 - 12, '\0'));
    // The color 0x00FF8000 with its lowest byte first. It directly follows the header file field,
    // which spans bytes 256 to 515.
    EXPECT_EQ(bytes.mid(516, 4), QByteArray("\x00\x80\xFF\x00", 4));
    // The port 6688 is 0x1A20, so 20 1A comes first.
    EXPECT_EQ(bytes.mid(536, 4), QByteArray("\x20\x1A\x00\x00", 4));
    // The saver's 100 seconds, 0x64. Offset 803 is not a multiple of four, so the record has to
    // stay packed; padding would move this field and those behind it.
    EXPECT_EQ(bytes.mid(803, 4), QByteArray("\x64\x00\x00\x00", 4));
    // Width and height, both -1, which is all bits set in four bytes each.
    EXPECT_EQ(bytes.mid(1085, 8), QByteArray(8, '\xFF'));
}

// Runs the same checks on the four text fields. A setter must cut what doesn't fit, keep the
// terminator and leave the neighboring fields alone.
TEST(SettingsRecordTest, TextSettersCutToTheirField) {
    struct Field {
        void (CPDProperties::*set)(const QString&);
        QString (CPDProperties::*get)() const;
        // The offset counts bytes, while maxLength counts UTF-16 units without the terminator. A
        // field therefore takes 2 * (maxLength + 1) bytes: 256 for the font name, 260 for the
        // others.
        qsizetype offset;
        qsizetype maxLength;
    };
    const std::vector<Field> fields = {
        {&CPDProperties::SetFontName, &CPDProperties::GetFontName, 0, 127},
        {&CPDProperties::SetHeaderFile, &CPDProperties::GetHeaderFile, 256, 129},
        {&CPDProperties::SetFooterSource, &CPDProperties::GetFooterSource, 542, 129},
        {&CPDProperties::SetSaverFile, &CPDProperties::GetSaverFile, 807, 129},
    };
    // Longer than any of the fields, and with changing letters, so text that was shifted as well
    // as cut would not compare equal.
    QString longText;
    for (int i = 0; i < 300; ++i)
        longText.append(QChar(u'a' + i % 26));

    for (const Field& f : fields) {
        SCOPED_TRACE(f.maxLength);
        CPDProperties p;
        const QByteArray before = RecordBytes(p.m_settings);
        (p.*f.set)(longText);
        EXPECT_EQ((p.*f.get)(), longText.left(f.maxLength));
        // Only the field itself changed, and it still ends in a terminator.
        const QByteArray after = RecordBytes(p.m_settings);
        // The first byte behind the field. For the header file this is 256 + 2 * 130 = 516, where
        // the first color starts.
        const qsizetype end = f.offset + 2 * (f.maxLength + 1);
        EXPECT_EQ(after.left(f.offset), before.left(f.offset));
        EXPECT_EQ(after.mid(end), before.mid(end));
        EXPECT_EQ(after.mid(end - 2, 2), QByteArray(2, '\0'));

        (p.*f.set)(longText.left(f.maxLength));
        // A text of exactly the greatest length must pass uncut, which catches a limit that is one
        // too small.
        EXPECT_EQ((p.*f.get)(), longText.left(f.maxLength));

        // A pair of surrogates that would be split at the cut is dropped whole.
        const QString tail = QString(f.maxLength - 1, u'x') + QStringLiteral("\U0001F600");
        (p.*f.set)(tail);
        // For the font name the text is 126 letters plus a pair, 128 units where 127 fit. A plain
        // cut would keep the first half of the pair, which is no valid character.
        EXPECT_EQ((p.*f.get)(), QString(f.maxLength - 1, u'x'));

        // A shorter text leaves nothing of the longer one behind the terminator.
        (p.*f.set)(QStringLiteral("ab"));
        EXPECT_EQ((p.*f.get)(), QStringLiteral("ab"));
        (p.*f.set)(QString());
        EXPECT_EQ((p.*f.get)(), QString());
        // The whole field is zero, not just its first unit. Otherwise old text would stay in the
        // record and be written to the file.
        EXPECT_EQ(RecordBytes(p.m_settings).mid(f.offset, 2 * (f.maxLength + 1)),
                  QByteArray(2 * (f.maxLength + 1), '\0'));
    }
}

// Each field is first filled to its end with an overlong text, then given its default again. The
// record must equal a new one byte for byte, so what is stored doesn't depend on earlier values.
TEST(SettingsRecordTest, ClearingATextRestoresTheDefaultBytes) {
    CPDProperties p;
    const QByteArray defaults = RecordBytes(p.m_settings);
    p.SetSaverFile(QString(200, u'z'));
    p.SetSaverFile(QString());
    p.SetFontName(QString(200, u'q'));
    p.SetFontName(QStringLiteral("Arial"));
    EXPECT_EQ(RecordBytes(p.m_settings), defaults);
}

// The value comes back as a signed 16-bit number: 0x12345 loses its top digit and gives 0x2345,
// while 0x8000 has its sign bit set and gives -32768.
TEST(SettingsRecordTest, FooterModeKeepsTheLow16Bits) {
    const struct {
        int set;
        int get;
    } cases[] = {{2, 2}, {-2, -2}, {0xFFFF, -1}, {0x12345, 0x2345}, {0x8000, -32768}};
    for (const auto& c : cases) {
        CPDProperties p;
        p.SetFooterMode(c.set);
        EXPECT_EQ(p.GetFooterMode(), c.get) << c.set;
    }
}

// Only the levels 32, 64 and 96 dim the display. Every other level tested, neighbors such as 33,
// zero and negative values included, counts as full brightness, so the percentage is chosen by
// exact match and not computed from the level.
TEST(SettingsPropertiesTest, BrightnessPercent) {
    const struct {
        int level;
        int percent;
    } cases[] = {{32, 20}, {64, 40},   {96, 60},   {255, 100}, {256, 100}, {1000, 100},
                 {0, 100}, {100, 100}, {128, 100}, {254, 100}, {-32, 100}, {33, 100}};
    for (const auto& c : cases) {
        CPDProperties p;
        p.m_nBrightness = c.level;
        EXPECT_EQ(p.GetBrightnessPercent(), c.percent) << c.level;
    }
}

// Each channel is multiplied by the brightness percentage and the fraction dropped. At level 96,
// which is 60 percent, 0x80 is 128 and gives 76.8, so 76 or 0x4C; at 20 percent the channels 10,
// 11 and 12 all become 2.
TEST(SettingsPropertiesTest, ShownFontColorScalesEachChannel) {
    const struct {
        std::uint32_t color;
        int level;
        std::uint32_t shown;
    } cases[] = {
        {0x00FFFFFF, 32, 0x00333333},  {0x00FFFFFF, 64, 0x00666666}, {0x00FFFFFF, 96, 0x00999999},
        {0x00FFFFFF, 255, 0x00FFFFFF}, {0x00FF8000, 96, 0x00994C00}, {0x00123456, 200, 0x00123456},
        {0x000A0B0C, 32, 0x00020202},
    };
    for (const auto& c : cases) {
        CPDProperties p;
        p.SetFontColor(c.color);
        p.m_nBrightness = c.level;
        EXPECT_EQ(p.GetShownFontColor(), c.shown) << std::hex << c.color << " at " << c.level;
        // Dimming affects only the color returned for showing. The stored one stays, so repeated
        // calls don't darken it further.
        EXPECT_EQ(p.GetFontColor(), c.color);
    }
}

TEST(SettingsPropertiesTest, RatioProductsTruncateTowardZero) {
    CPDProperties p;
    EXPECT_EQ(p.HeightForWidth(47), 94);
    EXPECT_EQ(p.WidthForHeight(7), 5);
    EXPECT_EQ(p.WidthForHeight(4), 2);
    EXPECT_EQ(p.WidthForHeight(-7), -5);
    p.SetHeightRatio(1.5f);
    p.SetWidthRatio(0.25f);
    EXPECT_EQ(p.HeightForWidth(3), 4);
    EXPECT_EQ(p.HeightForWidth(-3), -4);
    EXPECT_EQ(p.WidthForHeight(7), 1);
    // Out of range of int: clamped, not undefined.
    p.SetHeightRatio(1e30f);
    EXPECT_EQ(p.HeightForWidth(10), INT_MAX);
    EXPECT_EQ(p.HeightForWidth(-10), INT_MIN);
}

// The gaps share out what the cells leave over. With 20 columns of 47 in a width of 1000, 60
// pixels remain for 19 gaps, 3 each; two rows of 94 in 300 leave 112 for the single gap between
// them. A single row or column has no gap, so its value is 0.
TEST(SettingsPropertiesTest, FitCells) {
    const struct {
        // The four numbers are edges, not a position and a size. The rectangle from 10, 20 to
        // 1010, 320 gives the same result as the one at the origin because only its extent
        // matters; in the last case the right edge lies left of the left one.
        Rect rect;
        int rows, columns;
        int result, width, height, horzGap, vertGap;
    } cases[] = {
        {{0, 0, 1000, 300}, 2, 20, 1, 47, 94, 3, 112},
        {{10, 20, 1010, 320}, 2, 20, 1, 47, 94, 3, 112},
        {{0, 0, 1000, 4}, 2, 20, 1, 0, 1, 52, 2},  // only the height search fits
        {{0, 0, 60, 300}, 2, 20, 1, 2, 4, 1, 292}, // columns too narrow for the width search
        {{0, 0, 1000, 300}, 1, 20, 1, 47, 94, 3, 0},
        {{0, 0, 100, 300}, 2, 1, 1, 74, 148, 0, 4},
        // A single cell: no gap either way.
        {{0, 0, 1000, 300}, 1, 1, 1, 149, 298, 0, 0},
        {{0, 0, 100, 300}, 1, 1, 1, 97, 194, 0, 0},
        {{0, 0, 1000, 4}, 1, 1, 1, 1, 2, 0, 0},
        {{0, 0, 1000, 300}, 0, 20, -1, 0, 0, 0, 0},
        {{0, 0, 1000, 300}, 2, 0, -1, 0, 0, 0, 0},
        {{0, 0, 1000, 300}, -2, 20, -1, 0, 0, 0, 0},
        {{0, 0, 0, 0}, 2, 2, -1, 0, 0, 0, 0},
        {{100, 0, 0, 300}, 2, 20, -1, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.Width() << "x" << c.rect.Height() << " " << c.rows
                                        << "x" << c.columns);
        CPDProperties p;
        // A value none of the cases expects. It shows that a refused call, with no rows, no
        // columns or an empty rectangle, leaves the caller's variables as they were.
        int w = -7, h = -7, hg = -7, vg = -7;
        ASSERT_EQ(p.FitCells(c.rect, c.rows, c.columns, w, h, hg, vg), c.result);
        if (c.result == 1) {
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
            EXPECT_EQ(hg, c.horzGap);
            EXPECT_EQ(vg, c.vertGap);
        } else {
            EXPECT_EQ(w, -7);
            EXPECT_EQ(h, -7);
            EXPECT_EQ(hg, -7);
            EXPECT_EQ(vg, -7);
        }
    }
}

// Works without gap results: two rows of 20 columns in 1000 by 300 get cells of 48 by 96, one
// pixel wider than the 47 that FitCells finds for the same rectangle.
TEST(SettingsPropertiesTest, FitCellsNoGaps) {
    const struct {
        Rect rect;
        int rows, columns;
        int result, width, height;
    } cases[] = {
        {{0, 0, 1000, 300}, 2, 20, 1, 48, 96}, {{0, 0, 100, 300}, 1, 1, 1, 98, 196},
        {{0, 0, 1000, 4}, 2, 20, 1, 0, 1},     {{0, 0, 60, 300}, 2, 20, 1, 1, 2},
        {{0, 0, 40, 300}, 2, 20, 1, 1, 2}, // height search from row height - 1
        {{0, 0, 1000, 300}, 0, 20, -1, 0, 0},  {{0, 0, 1000, 300}, 2, 0, -1, 0, 0},
        {{0, 0, 0, 0}, 1, 1, -1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.Width() << "x" << c.rect.Height() << " " << c.rows
                                        << "x" << c.columns);
        CPDProperties p;
        int w = -7, h = -7;
        ASSERT_EQ(p.FitCellsNoGaps(c.rect, c.rows, c.columns, w, h), c.result);
        // On failure the outputs must still hold -7.
        EXPECT_EQ(w, c.result == 1 ? c.width : -7);
        EXPECT_EQ(h, c.result == 1 ? c.height : -7);
        // The gaps kept in the object stay at their defaults, whether or not the cells fit.
        EXPECT_EQ(p.m_nHorzGap, 1);
        EXPECT_EQ(p.m_nVertGap, 1);
    }
}

// Gives each test its own empty folder and directs CConfiguration to a file in it, so no settings
// outside that folder are read or changed. The file itself is not created; tests that need one
// write it.
class SettingsFileTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("Setting.ini"));
        // Must be read before the next line replaces it, or TearDown would put back this test's
        // own path.
        m_previousOverride = CConfiguration::GetPathOverride();
        CConfiguration::SetPathOverride(m_path);
    }
    // The override is static and outlives the fixture. Left in place, it would send later tests to
    // a folder that is removed along with m_dir.
    void TearDown() override { CConfiguration::SetPathOverride(m_previousOverride); }

    static QByteArray Defaults() { return RecordBytes(SettingsRecord()); }

    // Loads into properties that start far from the defaults.
    static QByteArray LoadFresh() {
        // Load returns true here even when the file is missing or damaged, so its result doesn't
        // tell whether a record was found. Tests compare the returned bytes with the defaults, or
        // ask CConfiguration::Read, which does report it.
        CPDProperties p;
        SetEveryField(p);
        EXPECT_TRUE(p.Load());
        return RecordBytes(p.m_settings);
    }

    QTemporaryDir m_dir;
    QString m_path;
    QString m_previousOverride;
};

// Loading only reads. The folder has to stay completely empty, so a helper file left behind would
// fail the test as well.
TEST_F(SettingsFileTest, MissingFileGivesDefaultsAndCreatesNoFile) {
    EXPECT_EQ(CConfiguration::GetFilePath(), m_path);
    EXPECT_EQ(LoadFresh(), Defaults());
    EXPECT_FALSE(QFile::exists(m_path));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

TEST_F(SettingsFileTest, SaveWritesTheWindowsStructureEncoding) {
    CPDProperties p;
    SetEveryField(p);
    EXPECT_TRUE(p.Save());
    // The section, the version and the data, in this order, with CR LF line ends and upper case
    // digits.
    const QByteArray expected =
        "[Setting]\r\nver=2\r\nData=" + EncodeStructure(RecordBytes(p.m_settings), true) + "\r\n";
    // The record has 1098 bytes and the checksum adds one, at two digits each: 2 * 1099 = 2198.
    EXPECT_EQ(EncodeStructure(RecordBytes(p.m_settings), true).size(), 2198);
    EXPECT_EQ(ReadAll(m_path), expected);
}

TEST_F(SettingsFileTest, RecordRoundTripsByteForByte) {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(1098);
    for (int round = 0; round < 3; ++round) {
        CPDProperties saved;
        auto* bytes = reinterpret_cast<unsigned char*>(&saved.m_settings);
        // Random bytes yield texts without a terminator and numbers outside any sensible range.
        // They must come back unchanged, so neither saving nor loading may tidy up the record.
        for (std::size_t i = 0; i < sizeof(SettingsRecord); ++i)
            bytes[i] = static_cast<unsigned char>(random());
        saved.Save();
        EXPECT_EQ(LoadFresh(), RecordBytes(saved.m_settings));
    }
    // The second half uses ordinary values and also reads some back through the getters, which
    // random bytes could not check in a meaningful way.
    CPDProperties saved;
    SetEveryField(saved);
    saved.Save();
    CPDProperties loaded;
    loaded.Load();
    EXPECT_EQ(RecordBytes(loaded.m_settings), RecordBytes(saved.m_settings));
    EXPECT_EQ(loaded.GetFooterSource(),
              QStringLiteral("http://example.invalid/f\u00FC\u00DFer.html"));
    EXPECT_EQ(loaded.GetCommandSetNumber(), 3);
}

// The reader has to accept more forms than Save writes: either line end, either digit case, the
// keys in any order, blanks, quotes and a UTF-16 file. The wrong ver and Data under [Other] must
// not be taken for those of [Setting].
TEST_F(SettingsFileTest, HandWrittenWindowsFilesLoad) {
    CPDProperties source;
    SetEveryField(source);
    const QByteArray record = RecordBytes(source.m_settings);
    const QString upper = QString::fromLatin1(EncodeStructure(record, true));
    const QString lower = QString::fromLatin1(EncodeStructure(record, false));

    const struct {
        const char* name;
        QString text;
        bool utf16;
    } cases[] = {
        {"upper CRLF", "[Setting]\r\nver=2\r\nData=" + upper + "\r\n", false},
        {"lower LF no final newline", "[Setting]\nver=2\nData=" + lower, false},
        {"UTF-16LE with BOM", "[Setting]\r\nver=2\r\nData=" + upper + "\r\n", true},
        {"UTF-16LE lower", "[Setting]\r\nData=" + lower + "\r\nver=2\r\n", true},
        {"names in other case, spaces, quotes, other sections",
         "; written by hand\r\n[Other]\r\nData=00\r\nver=1\r\n\r\n[ setting ]\r\n  VER = \"2\"\r\n"
         "DATA = " +
             upper + "  \r\n",
         false},
        {"UTF-8 BOM", "\xEF\xBB\xBF[Setting]\r\nver=2\r\nData=" + upper + "\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(m_path, c.utf16 ? Utf16LeWithBom(c.text) : c.text.toUtf8());
        EXPECT_EQ(LoadFresh(), record);
        SettingsRecord direct;
        // Load would also return true with the defaults standing in, so Read is asked directly to
        // confirm that the record was found and accepted.
        EXPECT_TRUE(CConfiguration::Read("Setting", "Data", direct));
    }
}

// Each file breaks one condition for a record: the exact version text, the right section, the
// length, the checksum or the hex digits. Any of these must give the complete defaults, never a
// record that is partly loaded.
TEST_F(SettingsFileTest, DamagedFilesGiveTheDefaults) {
    CPDProperties source;
    SetEveryField(source);
    const QByteArray record = RecordBytes(source.m_settings);
    const QByteArray good = EncodeStructure(record, true);
    QByteArray badChecksum = good;
    // Picks a digit that differs from the one already there, so the checksum is wrong whatever the
    // record holds.
    badChecksum[badChecksum.size() - 1] = badChecksum.endsWith('0') ? '1' : '0';
    QByteArray badDigit = good;
    badDigit[100] = 'G';
    QByteArray flipped = good;
    // The first byte is the C of the font name, 0x43, and becomes 0x53. The text is still valid
    // hex of the right length, and only the sum, now larger by 16, reveals the change.
    flipped[0] = flipped[0] == '4' ? '5' : '4';
    // Seeded like the other random data, so the noise is the same on every run.
    std::mt19937 random(7);
    QByteArray noise;
    for (int i = 0; i < 5000; ++i)
        noise.append(static_cast<char>(random()));

    // The shorter and the longer record carry a correct checksum of their own, so nothing but the
    // length gives them away. Version 02 shows that the version is compared as text, not as a
    // number.
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"ver 1", "[Setting]\r\nver=1\r\nData=" + good + "\r\n"},
        {"ver 02", "[Setting]\r\nver=02\r\nData=" + good + "\r\n"},
        {"no ver", "[Setting]\r\nData=" + good + "\r\n"},
        {"ver in another section", "[Other]\r\nver=2\r\n[Setting]\r\nData=" + good + "\r\n"},
        {"no Data", "[Setting]\r\nver=2\r\n"},
        {"Data in another section", "[Setting]\r\nver=2\r\n[Other]\r\nData=" + good + "\r\n"},
        {"shorter record",
         "[Setting]\r\nver=2\r\nData=" + EncodeStructure(record.left(1097), true)},
        {"longer record", "[Setting]\r\nver=2\r\nData=" + EncodeStructure(record + 'x', true)},
        {"cut value", "[Setting]\r\nver=2\r\nData=" + good.left(2196)},
        {"bad checksum", "[Setting]\r\nver=2\r\nData=" + badChecksum},
        {"changed byte", "[Setting]\r\nver=2\r\nData=" + flipped},
        {"not hex", "[Setting]\r\nver=2\r\nData=" + badDigit},
        {"commented out", "[Setting]\r\n;ver=2\r\n;Data=" + good},
        {"empty", QByteArray()},
        {"random bytes", noise},
        {"UTF-16 without BOM", Utf16LeWithBom("[Setting]\r\nver=2\r\nData=" + good).mid(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(m_path, c.content);
        EXPECT_EQ(LoadFresh(), Defaults());
        SettingsRecord direct;
        direct.m_nRows = 9;
        EXPECT_FALSE(CConfiguration::Read("Setting", "Data", direct));
    }
}

// A record someone made but that cannot be read is told apart from no
// settings at all, so the program can say that the defaults stand in.
TEST_F(SettingsFileTest, DamagedRecordIsToldApartFromNoRecord) {
    // The default values serve here on purpose: whether a record is damaged depends on how it is
    // stored, not on what it says.
    const QByteArray good = EncodeStructure(Defaults(), true);
    QByteArray badChecksum = good;
    badChecksum[badChecksum.size() - 1] = badChecksum.endsWith('0') ? '1' : '0';
    const struct {
        const char* name;
        // No value means that no file is written, which is a different case from a file with
        // nothing in it.
        std::optional<QByteArray> content;
        bool damaged;
    } cases[] = {
        {"no file", std::nullopt, false},
        {"good record", "[Setting]\r\nver=2\r\nData=" + good + "\r\n", false},
        {"only other sections", "[Connections]\r\nVirtualPort=/tmp/x\r\n", false},
        {"empty file", QByteArray(), false},
        {"bad checksum", "[Setting]\r\nver=2\r\nData=" + badChecksum + "\r\n", true},
        {"cut value", "[Setting]\r\nver=2\r\nData=" + good.left(2196) + "\r\n", true},
        {"ver 1", "[Setting]\r\nver=1\r\nData=" + good + "\r\n", true},
        {"no Data", "[Setting]\r\nver=2\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path, so the file of the previous one has to go first; this keeps
        // the table independent of its order.
        QFile::remove(m_path);
        if (c.content)
            WriteAll(m_path, *c.content);
        // Damage needs a [Setting] section whose record can't be used, including one without any
        // Data. If the section or the file is absent, there was nothing to lose and the answer is
        // false.
        EXPECT_EQ(CConfiguration::IsRecordDamaged("Setting", "Data"), c.damaged);
    }
}

TEST_F(SettingsFileTest, OversizedFileGivesDefaultsAndIsNeverReplaced) {
    CPDProperties source;
    SetEveryField(source);
    // A good record stands at the front, so the size of the file is the only reason to refuse it.
    QByteArray content =
        "[Setting]\r\nver=2\r\nData=" + EncodeStructure(RecordBytes(source.m_settings), true) +
        "\r\n[Padding]\r\n";
    // Stops with the first size above the limit, so the file is too large by less than one padding
    // line.
    while (content.size() <= CConfiguration::kMaxFileSize)
        content.append("; padding padding padding padding padding padding padding\r\n");
    WriteAll(m_path, content);

    EXPECT_EQ(LoadFresh(), Defaults());
    // Write has to refuse as well. Saving changes a file by rewriting it around its other text,
    // and the comparison below shows that not a byte of this one was lost.
    EXPECT_FALSE(CConfiguration::Write("Setting", "Data", SettingsRecord()));
    EXPECT_EQ(ReadAll(m_path), content);
}

// Saving replaces only the two lines it owns and leaves everything else in place, comments and
// blank lines included.
TEST_F(SettingsFileTest, SaveKeepsOtherSectionsAndKeys) {
    // The section and its keys are in another letter case and still have to be found. The ver
    // under [Other] must stay 1, and the last line has no line end.
    const QByteArray before = "; kept comment\r\n"
                              "[Other]\r\n"
                              "key=value\r\n"
                              "ver=1\r\n"
                              "\r\n"
                              "[SETTING]\r\n"
                              "data=00\r\n"
                              "foo = bar\r\n"
                              "ver=1\r\n"
                              "\r\n"
                              "[Last]\r\n"
                              "x=1";
    WriteAll(m_path, before);
    CPDProperties saved;
    SetEveryField(saved);
    saved.Save();
    const QByteArray hex = EncodeStructure(RecordBytes(saved.m_settings), true);
    // The data line is replaced where it stood and takes the spelling Data, while the section
    // header keeps its own. The last line gains the line end it lacked.
    EXPECT_EQ(ReadAll(m_path), "; kept comment\r\n"
                               "[Other]\r\n"
                               "key=value\r\n"
                               "ver=1\r\n"
                               "\r\n"
                               "[SETTING]\r\n"
                               "Data=" +
                                   hex +
                                   "\r\n"
                                   "foo = bar\r\n"
                                   "ver=2\r\n"
                                   "\r\n"
                                   "[Last]\r\n"
                                   "x=1\r\n");
    EXPECT_EQ(LoadFresh(), RecordBytes(saved.m_settings));

    // Keys missing from the section go after its last line, before its blank lines.
    WriteAll(m_path, "[Setting]\nfoo=bar\n\n[Other]\nkey=value\n");
    // This file ends its lines with LF alone, and the added lines follow that, so a save doesn't
    // mix line ends.
    saved.Save();
    EXPECT_EQ(ReadAll(m_path),
              "[Setting]\nfoo=bar\nver=2\nData=" + hex + "\n\n[Other]\nkey=value\n");
}

// The file has no [Setting] section, so one is added at the end. The old text must be converted,
// not copied: its accented letters take two bytes each in UTF-8, and the UTF-16 mark is gone.
TEST_F(SettingsFileTest, Utf16FileIsRewrittenAsUtf8KeepingItsText) {
    WriteAll(m_path,
             Utf16LeWithBom(QStringLiteral("[Other]\r\nname=\u00DCn\u00EFc\u00F8d\u00E9\r\n")));
    CPDProperties saved;
    saved.Save();
    EXPECT_EQ(
        ReadAll(m_path),
        QStringLiteral("[Other]\r\nname=\u00DCn\u00EFc\u00F8d\u00E9\r\n[Setting]\r\nver=2\r\n")
                .toUtf8() +
            "Data=" + EncodeStructure(RecordBytes(saved.m_settings), true) + "\r\n");
}

// Found by fuzzing: a UTF-8 mark followed by FF FE was saved without the
// mark, and the file then read as UTF-16, losing every setting.
TEST_F(SettingsFileTest, SavedRecordReadsBackWhateverMarksTheFileBeganWith) {
    struct Case {
        const char* name;
        // The first case gives its length explicitly because its bytes are no valid text. FF never
        // occurs in UTF-8, yet the bytes must survive the save just as they are.
        QByteArray before;
        QByteArray kept; // text of the old file that is still there afterwards
    };
    const Case cases[] = {
        {"UTF-8 mark then FF FE", QByteArray("\xEF\xBB\xBF\xFF\xFE\x2A", 6),
         QByteArray("\xEF\xBB\xBF\xFF\xFE\x2A", 6)},
        {"UTF-8 mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF[Other]\nk=v\n", "[Other]\nk=v\n"},
        {"UTF-16 with its mark", Utf16LeWithBom("[Other]\r\nk=v\r\n"), "[Other]\r\nk=v\r\n"},
        {"UTF-16 mark twice", Utf16LeWithBom(QStringLiteral("\uFEFF[Other]\r\nk=v\r\n")),
         "[Other]\r\nk=v\r\n"},
        {"UTF-16 without a mark", Utf16LeWithBom("[Other]\r\nk=v\r\n").mid(2), ""},
    };
    for (const Case& c : cases) {
        WriteAll(m_path, c.before);
        CPDProperties saved;
        SetEveryField(saved);
        ASSERT_TRUE(saved.Save()) << c.name;
        // The real requirement: whatever the file began with, the next load must recognize the
        // encoding that Save left behind and find the record.
        EXPECT_EQ(LoadFresh(), RecordBytes(saved.m_settings)) << c.name;
        EXPECT_TRUE(ReadAll(m_path).contains(c.kept)) << c.name;
    }
}

// A save can fail because the folder doesn't exist or because the path is itself a folder. Both
// must be reported as false, without creating the folder or removing anything.
TEST_F(SettingsFileTest, FailedSaveReportsFailureAndLeavesNoFile) {
    const QString missingFolder = m_dir.filePath(QStringLiteral("missing/Setting.ini"));
    CConfiguration::SetPathOverride(missingFolder);
    EXPECT_FALSE(CConfiguration::Write("Setting", "Data", SettingsRecord()));
    EXPECT_FALSE(CPDProperties().Save());
    EXPECT_FALSE(QFile::exists(missingFolder));

    // The override names a folder: it is neither read nor replaced.
    CConfiguration::SetPathOverride(m_dir.path());
    EXPECT_FALSE(CConfiguration::Write("Setting", "Data", SettingsRecord()));
    EXPECT_TRUE(QFileInfo(m_dir.path()).isDir());
    // A folder in place of the file counts like a missing file when loading. TearDown puts the
    // override back, so the paths set here don't reach other tests.
    EXPECT_EQ(LoadFresh(), Defaults());
}

// An existing file beside the program wins, even in a folder that can't be written. Without one,
// that folder is used only if it is writable and not below /usr; otherwise the configuration
// folder is. The facts are passed in as arguments, so the test needs none of these folders to
// exist.
TEST(SettingsLocation, BesideTheProgramWhereThatCanWorkElseTheUsersConfigurationFolder) {
    struct Case {
        const char* folder;
        // Tells whether the settings file is already in the folder, not whether the folder exists.
        bool exists;
        bool writable;
        const char* expected;
    };
    const Case cases[] = {
        // A portable copy, with or without its file yet.
        {"/opt/till/", false, true, "/opt/till/Setting.ini"},
        {"/opt/till/", true, false, "/opt/till/Setting.ini"},
        // Installed: read-only to the user, so the user's folder.
        {"/opt/till/", false, false, "/home/anna/.config/tavero/Setting.ini"},
        {"/usr/bin/", false, false, "/home/anna/.config/tavero/Setting.ini"},
        // Writable to root, but the system's tree is not for settings...
        {"/usr/bin/", false, true, "/home/anna/.config/tavero/Setting.ini"},
        {"/usr/local/bin/", false, true, "/home/anna/.config/tavero/Setting.ini"},
        // ...unless someone put the file there.
        {"/usr/bin/", true, false, "/usr/bin/Setting.ini"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            CConfiguration::ChooseFilePath(c.folder, c.exists, c.writable, "/home/anna/.config"),
            QString(c.expected))
            << c.folder << " " << c.exists << " " << c.writable;
}

TEST(SettingsLocation, ConfigurationFolderFollowsXdgConfigHome) {
    // The value alone is not enough to restore the old state: qgetenv returns an empty array both
    // for an unset variable and for an empty one, so the next line records which it was.
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    const bool had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    // The slash at the end has to be removed, so callers can append a name after their own
    // separator.
    qputenv("XDG_CONFIG_HOME", "/srv/shop/config/");
    EXPECT_EQ(CConfiguration::ConfigHome(), "/srv/shop/config");
    // Relative or empty values are not valid there and are ignored.
    for (const char* ignored : {"relative/config", ""}) {
        qputenv("XDG_CONFIG_HOME", ignored);
        EXPECT_EQ(CConfiguration::ConfigHome(), QDir::homePath() + "/.config") << ignored;
    }
    // The environment belongs to the whole process, so the variable is put back, or removed again
    // if it was not set before.
    if (had)
        qputenv("XDG_CONFIG_HOME", previous);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

TEST_F(SettingsFileTest, OverrideReplacesTheDefaultLocation) {
    EXPECT_EQ(CConfiguration::GetPathOverride(), m_path);
    EXPECT_EQ(CConfiguration::GetFilePath(), m_path);
    // Clearing the override brings back the computed location. Only the path is asked for while it
    // is clear, so no file beside the program is read or written.
    CConfiguration::SetPathOverride(QString());
    // The file name is appended directly, so the folder that GetModuleFolder returns must end with
    // a separator.
    EXPECT_EQ(CConfiguration::GetFilePath(),
              CConfiguration::GetModuleFolder() + QStringLiteral("Setting.ini"));
}
