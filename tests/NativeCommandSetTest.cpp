/*
 * Feeds raw byte sequences to the native command emulation on a 2 by 20 display and compares the
 * resulting cells, cursor index, brightness, clock and marquee state. Commands go through the
 * fixture's Send, and the screen is read back as one string per row. Time comes from a field the
 * tests advance, so clock results don't depend on the machine's time. Message splitting is checked
 * separately, without a display.
 */
#include "CDisplaySurface.h"
#include "CVNTPD.h"
#include "ReplayGrid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The native emulation with a clock that the test moves.
class TestVNTPD : public CVNTPD {
public:
    // The workers call into the object: end them before any part of it goes.
    ~TestVNTPD() override { StopWorkers(); }
    QDateTime now = QDateTime(QDate(2025, 3, 3), QTime(9, 0, 0));

protected:
    // Replaces the real time source, so moving now and then calling OnClockTick stands in for
    // waiting.
    QDateTime Now() const override { return now; }
};

class NativeCommandSet : public ::testing::Test {
protected:
    void SetUp() override {
        pd.SetRows(2);
        pd.SetColumns(20);
        surface.SetPD(&pd);
        surface.Resize(466, 110);
        pd.SetDisplayWindow(&surface);
        ASSERT_TRUE(pd.LayoutCells(true, true));
    }
    // Members are destroyed in reverse order, so surface goes before pd, which was given its
    // address; scrolling is stopped while both still exist.
    void TearDown() override { pd.StopScrolling(); }

    void Send(const std::string& bytes) { SendBytes(pd, bytes); }

    std::vector<std::string> Grid() { return GridOf(pd); }

    TestVNTPD pd;
    CDisplaySurface surface;
};

// A dot marks a cell with nothing written to it, a space one that holds a blank, so the two row
// constants are not interchangeable.
const std::string kEmpty(20, '.');
const std::string kBlank(20, ' ');

struct Replay {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> grid;
    // Zero-based cell index across both rows: 21 is the second column of the lower row.
    int cursor;
};

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class NativeReplay : public NativeCommandSet, public ::testing::WithParamInterface<Replay> {};

TEST_P(NativeReplay, Grid) {
    // Chunks are sent one by one, so a command cut between two of them must be resumed.
    for (const auto& chunk : GetParam().chunks)
        Send(chunk);
    EXPECT_EQ(Grid(), GetParam().grid);
    EXPECT_EQ(pd.GetCursorIndex(), GetParam().cursor);
}

// Positions are cell indexes from 0 to 39: 0x15 is 21, while 0x28 is 40 and leaves the cursor at
// 5. In overwrite mode the 41st character lands in cell 0 again, hence cursor 1. Backspace blanks
// as it goes: from 3 back to 1, right to 2, then Z gives "A Z" and cursor 3. Strings holding a
// zero byte need an explicit length, or they would end there.
INSTANTIATE_TEST_SUITE_P(
    Cases, NativeReplay,
    ::testing::Values(
        Replay{"HelloCrLf", {"HELLO\r\n"}, {"HELLO" + std::string(15, '.'), kEmpty}, 20},
        Replay{"MoveCursor", {"\x10\x15"}, {kEmpty, kEmpty}, 21},
        Replay{
            "MoveCursorEscapeForm", {std::string("\x1B\x04\x05\x0F\x15", 5)}, {kEmpty, kEmpty}, 21},
        Replay{"MoveCursorOutsideRefused", {"\x10\x05", "\x10\x28"}, {kEmpty, kEmpty}, 5},
        Replay{"SplitCommand",
               {"AB\x1B\x04", "\x05", "\x0F\x16X"},
               {"AB" + std::string(18, '.'), "..X" + std::string(17, '.')},
               23},
        Replay{"IgnoredCommand",
               {std::string("\x03\x41\x42\x43\x00\x0D\x0A", 7)},
               {kEmpty, kEmpty},
               0},
        Replay{"OverwriteModeWraps",
               {"\x11" + std::string(41, 'a')},
               {std::string(20, 'a'), std::string(20, 'a')},
               1},
        Replay{"BackSpaceAndCursorRight",
               {"ABC\x08\x08\x09Z"},
               {"A Z" + std::string(17, '.'), kEmpty},
               3},
        Replay{"AbandonedMarqueeBecomesText",
               {"\x05" + std::string(60, 'x'), "\r"},
               {std::string(20, 'x'), kBlank},
               20},
        Replay{"ClearDisplay", {"HELLO\x1F"}, {kBlank, kBlank}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The level byte is not a plain percentage: 0x20, decimal 32, gives 20, and 0xFF ends at 100.
TEST_F(NativeCommandSet, BrightnessLevels) {
    Send("\x04\x20");
    EXPECT_EQ(pd.GetProperties().GetBrightnessPercent(), 20);
    Send("\x04\xFF");
    EXPECT_EQ(pd.GetProperties().GetBrightnessPercent(), 100);
    Send(std::string("\x1B\x04\x05\x11\x40", 5));
    EXPECT_EQ(pd.GetProperties().GetBrightnessPercent(), 40);
}

TEST_F(NativeCommandSet, ClockShowsAndCounts) {
    Send("AB\r\n"
         "CD");
    // The literal is split because a hex escape would otherwise swallow the digits after it.
    Send("\x1B\x1A"
         "12:34");
    EXPECT_TRUE(pd.IsClockMode());
    EXPECT_EQ(Grid()[1], "............12:34:00");
    EXPECT_EQ(pd.GetCursorIndex(), 22); // the clear of the last row keeps the cursor
    // 12:34:00 plus 65 seconds is 12:35:05.
    pd.now = pd.now.addSecs(65);
    pd.OnClockTick();
    EXPECT_EQ(Grid()[1], "............12:35:05");
    // Wraps at midnight.
    Send("\x1B\x1A"
         "23:59");
    pd.now = pd.now.addSecs(61);
    pd.OnClockTick();
    EXPECT_EQ(Grid()[1].substr(12), "00:00:01");
}

TEST_F(NativeCommandSet, InvalidClockIsIgnored) {
    Send("\x1B\x1A"
         "25:00");
    EXPECT_FALSE(pd.IsClockMode());
    Send("\x1B\x1A"
         "12:60");
    EXPECT_FALSE(pd.IsClockMode());
    EXPECT_EQ(Grid(), (std::vector<std::string>{kEmpty, kEmpty}));
    // Non-digits count as zero.
    Send("\x1B\x1A"
         "x1:y2");
    // With x and y read as zero, the digits make 01:02, which is in range and starts the clock.
    EXPECT_EQ(Grid()[1].substr(12), "01:02:00");
}

TEST_F(NativeCommandSet, WritingIntoLastRowEndsClock) {
    Send("\x1B\x1A"
         "12:34");
    Send("\x10\x15"
         "Z");
    EXPECT_FALSE(pd.IsClockMode());
    pd.now = pd.now.addSecs(10);
    pd.OnClockTick();
    // The last time shown stays as ordinary text, and the later tick no longer changes it.
    EXPECT_EQ(Grid()[1], ".Z..........12:34:00");
}

TEST_F(NativeCommandSet, ClearCommandEndsClockAndShowsCursor) {
    Send("\x14\x1B\x1A"
         "12:34");
    Send("\x1F");
    EXPECT_FALSE(pd.IsClockMode());
    EXPECT_TRUE(pd.IsCursorShown());
    EXPECT_EQ(Grid(), (std::vector<std::string>{kBlank, kBlank}));
}

TEST_F(NativeCommandSet, MarqueeStartsOnUpperLine) {
    Send("\x05SALE\r");
    EXPECT_TRUE(pd.TopScroll().IsRunning());
    EXPECT_EQ(pd.GetCursorIndex(), 20);
    // A write into the upper row stops it and blanks the row first.
    Send(std::string("\x10\x00", 2) + "A");
    EXPECT_FALSE(pd.TopScroll().IsRunning());
    EXPECT_EQ(Grid()[0], "A" + std::string(19, '.'));
}

TEST(NativeMessages, Split) {
    const auto cells = [](const std::string& s) {
        QStringList out;
        for (char ch : s)
            out << QString(QChar(ch));
        return out;
    };
    // Separators split the text and empty pieces are dropped. Text without a separator gains a
    // leading space and wraps at 20 cells: the two ten-letter words with a space need 21, so the
    // second starts a new message.
    struct Case {
        std::string text;
        QStringList messages;
    } cases[] = {
        {"A\x1C"
         "B",
         {"A", "B"}},
        {"\x1C\x1C"
         "AB\x1C",
         {"AB"}},
        {"TODAY ONLY", {" TODAY ONLY"}},
        {"AAAAAAAAAA BBBBBBBBBB CC", {" AAAAAAAAAA", "BBBBBBBBBB CC"}},
        {"A  B", {" A  B"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CVNTPD::SplitMessages(cells(c.text), 20), c.messages) << c.text;
}

} // namespace
