/*
 * Drives an Epson emulation with raw command bytes and checks what the customer would see: cell
 * text, cursor index, window, colours, brightness, clock and blinking. The fixture lays out 2 rows
 * of 20 cells, Send passes bytes to the emulation, and Grid reads the cells back as one string a
 * row, with a dot for an unwritten cell. Time moves when a test changes `now`, and it shows after
 * a call of OnClockTick(). Blink threads start and stop through queued calls, so the event loop
 * has to run before a test looks at them. The last tests check how bytes are split into units and
 * which class the factory creates.
 */
#include "CDisplaySurface.h"
#include "CEpson.h"
#include "CEpsonCommandBuffer.h"
#include "EmulationFactory.h"
#include "ReplayGrid.h"

#include <QCoreApplication>
#include <QTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The Epson emulation with a clock that the test moves.
class TestEpson : public CEpson {
public:
    // The workers call into the object, the clock included: end them before
    // any part of it goes.
    ~TestEpson() override {
        // This has to happen in the derived destructor: once its body ends, `now` is destroyed and
        // Now() resolves to the base version again, while a worker could still be asking for the
        // time.
        MacroThread().Stop();
        StopWorkers();
    }
    QDateTime now = QDateTime(QDate(2025, 3, 3), QTime(9, 0, 0));

protected:
    // Time stands still between assignments to `now`, so the expected clock texts are exact to the
    // second.
    QDateTime Now() const override { return now; }
};

// 52 different letters, more than the 40 cells, so a letter in the grid tells which part of a run
// landed there after a wrap or a scroll.
const std::string kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
// A row of cells without text. Dots keep such cells apart from cells that hold a space, which is
// what the clock leaves behind when it ends.
const std::string kEmpty(20, '.');

std::string Dots(int n) {
    return std::string(static_cast<std::size_t>(n), '.');
}

class EpsonCommandSet : public ::testing::Test {
protected:
    void SetUp() override { Layout(2, 20); }
    // Blinking must not outlast the test body, whichever way the test ended.
    void TearDown() override { pd.EnableBlink(false); }

    // Also called within a test to change the size. The rows and columns must be set before
    // LayoutCells(), which builds the cells from them and resets the window.
    void Layout(int rows, int columns) {
        pd.SetRows(rows);
        pd.SetColumns(columns);
        surface.SetPD(&pd);
        surface.Resize(466, 110);
        pd.SetDisplayWindow(&surface);
        ASSERT_TRUE(pd.LayoutCells(true, true));
    }

    // A std::string can carry zero bytes, but a bare literal ends at the first one, so commands
    // containing \x00 are built with an explicit length. Literals are split where a hex escape is
    // followed by a letter from A to F: unsplit, "\x01CD" would be read as one escape.
    void Send(const std::string& bytes) { SendBytes(pd, bytes); }

    std::vector<std::string> Grid() { return GridOf(pd); }

    // Counts under the display lock, because the blink thread may be working on the same cells.
    // Cells without text count as well, so a fully hidden display gives 40, not the number of
    // letters written.
    int HiddenCells() {
        auto lock = pd.LockDisplay();
        int hidden = 0;
        for (const auto& cell : pd.Cells())
            hidden += cell.IsHidden() ? 1 : 0;
        return hidden;
    }

    // Call this between a blink command and a check of BlinkThread(): the command only queues the
    // start or stop of the thread.
    static void RunQueuedCalls() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Declared before pd so that it is destroyed after it: pd holds a pointer to the surface until
    // its own end.
    CDisplaySurface surface;
    TestEpson pd;
};

// One table row: the chunks go in one after the other, then the grid and the cursor are compared.
// The cursor is a cell index counted from 0 across rows, so on 20 columns 23 means row 1, column
// 3.
struct Replay {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> grid;
    int cursor;
};

class EpsonReplay : public EpsonCommandSet, public ::testing::WithParamInterface<Replay> {};

TEST_P(EpsonReplay, Grid) {
    // Each chunk is a separate call into the emulation, so a case can cut a command in the middle
    // and check that the rest is still joined to it.
    for (const auto& chunk : GetParam().chunks)
        Send(chunk);
    EXPECT_EQ(Grid(), GetParam().grid);
    EXPECT_EQ(pd.GetCursorIndex(), GetParam().cursor);
}

// The parameters count from 1: after n = 1 and the 1 that sets the window come x1 = 3, y1 = 1, x2
// = 5, y2 = 2. GetWindow() counts from 0 and gives {2, 0, 4, 1}. Setting a window also moves the
// cursor to its first cell, here index 2; cancelling it moves the cursor to cell 0.
const std::string kWindow("\x1B\x57\x01\x01\x03\x01\x05\x02", 8); // columns 2-4, both rows

// Scrolling modes move the text as soon as the last cell is filled, not when the next character
// comes. Vertical: 40 letters leave letters 20 to 39 in the top row, an empty bottom row and the
// cursor at 20. Horizontal: the 20th letter already shifts the row, so after 25 letters it holds
// letters 6 to 24 and a free last cell, with the cursor at 19. Overwrite mode wraps instead: in
// the 3 by 2 window the G of ABCDEFG replaces the A, and the cursor stands at 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, EpsonReplay,
    ::testing::Values(
        Replay{"Text", {"ABC"}, {"ABC" + Dots(17), kEmpty}, 3},
        Replay{"OverwriteWrapsToTopLeft",
               {kLetters.substr(0, 41)},
               {kLetters.substr(40, 1) + kLetters.substr(1, 19), kLetters.substr(20, 20)},
               1},
        Replay{"VerticalScrollAtOnce",
               {"\x1F\x02" + kLetters.substr(0, 40)},
               {kLetters.substr(20, 20), kEmpty},
               20},
        Replay{"HorizontalScrollAtOnce",
               {"\x1F\x03" + kLetters.substr(0, 25)},
               {kLetters.substr(6, 19) + ".", kEmpty},
               19},
        Replay{
            "WindowOverwrite", {kWindow + "ABCDEFG"}, {"..GBC" + Dots(15), "..DEF" + Dots(15)}, 3},
        Replay{"WindowVerticalScroll",
               {kWindow + "\x1F\x02" + "ABCDEFG"},
               {"..DEF" + Dots(15), "..G" + Dots(17)},
               23},
        Replay{"RefusedWindows",
               {std::string("\x1B\x57\x01\x02", 4) + std::string("\x1B\x57\x05\x00", 4) +
                std::string("\x1B\x57\x01\x01\x03\x01\x02\x02", 8) + // x1 > x2
                std::string("\x1B\x57\x01\x01\x03\x01\x15\x02", 8) + // x2 past the end
                std::string("\x1B\x57\x01\x01\x03\x01\x05\x03", 8) + // y2 past the end
                std::string("\x1B\x57\x00\x01\x03\x01\x05\x02", 8) + // n = 0
                "XY"},
               {"XY" + Dots(18), kEmpty},
               2},
        Replay{"WindowCancel",
               {kWindow + "A" + std::string("\x1B\x57\x02\x30", 4) + "B"},
               {"B.A" + Dots(17), kEmpty},
               1},
        Replay{"WindowSplitOverChunks",
               {"\x1B\x57\x01", std::string("\x01\x03\x01\x05\x02", 5), "AB"},
               {"..AB" + Dots(16), kEmpty},
               4},
        Replay{"CursorToPosition", {"\x1F\x24\x05\x02"}, {kEmpty, kEmpty}, 24},
        // What client libraries send to show or hide the cursor is no text.
        Replay{"CursorOnOffIsNoText",
               {"AB\x1F\x43\x01" "CD\x1F\x43", std::string("\x00", 1) + "E"},
               {"ABCDE" + Dots(15), kEmpty},
               5},
        Replay{"CursorToPositionPastTheEnd",
               {"\x1F\x24\x05\x02\x1F\x24\x01\x03"},
               {kEmpty, kEmpty},
               24},
        Replay{"CursorToPositionInWindow", {kWindow + "\x1F\x24\x04\x02"}, {kEmpty, kEmpty}, 23},
        Replay{"CursorToPositionOutsideWindowGoesHome",
               {kWindow + "\x1F\x24\x04\x02" + "\x1F\x24\x01\x01"},
               {kEmpty, kEmpty},
               2},
        Replay{"TwoByteCommandThenText", {"\x1B\x74\x31"}, {"1" + Dots(19), kEmpty}, 1},
        Replay{"CommandsWithoutEffect",
               {std::string("\x1B\x25\x1B\x26\x1B\x3F\x1B\x52\x05\x1B\x3D\x01\x1F\x40\x1F\x2E\x01"
                            "\x1F\x2C\x01\x1F\x3B\x01\x1F\x23\x01\x02\x1F\x76",
                            29) +
                "Z"},
               {"Z" + Dots(19), kEmpty},
               1},
        Replay{"ControlBytesInTextDropped",
               {std::string("A\x01\x00"
                            "B\x1F\x5B",
                            6)},
               {"AB[" + Dots(17), kEmpty},
               3},
        Replay{"ClearWindow",
               {"HELLO\x0C"
                "AB"},
               {"AB" + Dots(18), kEmpty},
               2},
        Replay{"ClearWindowInWindow",
               {"ABCDEFG\x0A" + kWindow +
                "\x0C"
                "X"},
               {"ABX..FG" + Dots(13), kEmpty},
               3},
        Replay{"ClearCursorRow",
               {"ABC\x0A\x0D"
                "DEF\x18"},
               {"ABC" + Dots(17), kEmpty},
               23},
        Replay{"RowEndsAndHome",
               {"AB\x1F\x0D"
                "C\x0B"
                "D"},
               {"DB" + Dots(17) + "C", kEmpty},
               1},
        Replay{"BottomRight",
               {"\x1F\x42"
                "Z"},
               {kEmpty, Dots(19) + "Z"},
               0},
        Replay{"OverwriteRightWraps",
               {"\x1F\x42\x09"
                "X"},
               {"X" + Dots(19), kEmpty},
               1},
        Replay{"OverwriteLeftWraps",
               {"\x08"
                "X"},
               {kEmpty, Dots(19) + "X"},
               0},
        Replay{"OverwriteUpWraps",
               {"A\x1F\x0A"
                "X"},
               {"A" + Dots(19), ".X" + Dots(18)},
               22},
        Replay{"OverwriteDownWraps",
               {"\x0A\x0A"
                "X"},
               {"X" + Dots(19), kEmpty},
               1},
        Replay{"VerticalDownScrolls",
               {"\x1F\x02"
                "AB\x0A\x0A"
                "C"},
               {kEmpty, "..C" + Dots(17)},
               23},
        Replay{"VerticalUpScrollsDown",
               {"\x1F\x02"
                "AB\x1F\x0A"},
               {kEmpty, "AB" + Dots(18)},
               2},
        Replay{"VerticalLeftScrollsDown",
               {"\x1F\x02"
                "AB\x0D\x08"},
               {kEmpty, "AB" + Dots(18)},
               19},
        Replay{"VerticalRightScrollsUp",
               {"\x1F\x02"
                "X\x1F\x42\x09"},
               {kEmpty, kEmpty},
               20},
        Replay{"HorizontalRightShiftsLeft",
               {"\x1F\x03"
                "ABC\x0D\x09"},
               {"BC" + Dots(18), kEmpty},
               0},
        Replay{"HorizontalLeftShiftsRight",
               {"\x1F\x03"
                "ABC\x08"},
               {".ABC" + Dots(16), kEmpty},
               3},
        Replay{"HorizontalUpDownStay",
               {"\x1F\x03"
                "A\x0A\x1F\x0A"},
               {"A" + Dots(19), kEmpty},
               1}),
    [](const auto& info) { return std::string(info.param.name); });

// The cursor has to stay hidden through clearing and the banner too; only the cursor command shows
// it. The Rect is left, top, right, bottom with both ends included, so {0, 0, 19, 1} is the whole
// display.
TEST_F(EpsonCommandSet, StartsInOverwriteModeWithHiddenCursor) {
    EXPECT_EQ(pd.GetWriteMode(), 1);
    EXPECT_FALSE(pd.IsCursorShown());
    EXPECT_EQ(pd.GetWindow(), (Rect{0, 0, 19, 1}));
    pd.ClearDisplay();
    EXPECT_FALSE(pd.IsCursorShown());
    pd.ShowBanner();
    EXPECT_FALSE(pd.IsCursorShown());
}

TEST_F(EpsonCommandSet, WindowGeometry) {
    Send(kWindow);
    EXPECT_EQ(pd.GetWindow(), (Rect{2, 0, 4, 1}));
    // Row and column are relative to the window: row 1, column 2 is display row 1, column 2 + 2 =
    // 4, thus cell 20 + 4 = 24.
    EXPECT_EQ(pd.WindowCell(1, 2), 24);
    EXPECT_EQ(pd.WindowRowOf(23), 1);
    EXPECT_EQ(pd.WindowColumnOf(23), 1);
    // Cells 21 and 25 lie in columns 1 and 5, just left and right of the window's columns 2 to 4.
    // Outside cells give -1, and so does the invalid index -1.
    EXPECT_EQ(pd.WindowColumnOf(21), -1);
    EXPECT_EQ(pd.WindowColumnOf(25), -1);
    EXPECT_EQ(pd.WindowRowOf(-1), -1);
}

// Seven of the eight bytes must change nothing: no window, no cursor move and no parameter byte
// shown as text. The eighth applies the whole command.
TEST_F(EpsonCommandSet, WindowWaitsForItsLastByte) {
    Send("\x1B\x57\x01\x01\x03\x01\x05");
    EXPECT_EQ(pd.GetWindow(), (Rect{0, 0, 19, 1}));
    EXPECT_EQ(pd.GetCursorIndex(), 0);
    EXPECT_EQ(Grid(), (std::vector<std::string>{kEmpty, kEmpty}));
    Send("\x02");
    EXPECT_EQ(pd.GetWindow(), (Rect{2, 0, 4, 1}));
    EXPECT_EQ(pd.GetCursorIndex(), 2);
}

TEST_F(EpsonCommandSet, LayoutResetsWindow) {
    Send(kWindow);
    // The old window, columns 2 to 4, would still fit into 10 columns, so this tells a real reset
    // from mere clipping.
    pd.SetColumns(10);
    pd.LayoutCells(true, true);
    EXPECT_EQ(pd.GetWindow(), (Rect{0, 0, 9, 1}));
    EXPECT_FALSE(pd.IsCursorShown());
}

TEST_F(EpsonCommandSet, LongTextRunIsWrittenWhole) {
    std::string text;
    // The 52 letters do not divide evenly into the 40 cells, so each pass leaves other letters
    // than the one before, and a lost piece of the run would show in the grid.
    for (int i = 0; i < 3000; ++i)
        text += kLetters[static_cast<std::size_t>(i) % kLetters.size()];
    Send(text);
    std::string expected(40, '?');
    // Later characters replace earlier ones, as on the display. 3000 is 75 full passes of 40, so
    // the last 40 characters remain and the cursor is back at 0.
    for (int i = 0; i < 3000; ++i)
        expected[static_cast<std::size_t>(i % 40)] = text[static_cast<std::size_t>(i)];
    EXPECT_EQ(Grid(), (std::vector<std::string>{expected.substr(0, 20), expected.substr(20)}));
    EXPECT_EQ(pd.GetCursorIndex(), 3000 % 40);
}

// Hour 0x0C and minute 0x22 set 12:34 with the seconds at 0. The eight characters take the last
// cells of the display, 32 to 39, which is column 12 of the bottom row.
TEST_F(EpsonCommandSet, ClockShowsCountsAndEndsInLastRow) {
    Send("\x1F\x24\x01\x02"
         "XYZ");
    Send("\x1F\x54\x0C\x22");
    EXPECT_TRUE(pd.IsClockMode());
    EXPECT_EQ(pd.GetCursorIndex(), 0);
    EXPECT_EQ(Grid()[1], kEmpty); // the last row is cleared; the time follows on the tick
    pd.OnClockTick();
    EXPECT_EQ(Grid()[1], Dots(12) + "12:34:00");
    pd.now = pd.now.addSecs(1);
    pd.OnClockTick();
    EXPECT_EQ(Grid()[1], Dots(12) + "12:34:01");

    // This cursor move ends the clock and is still carried out: from cell 0 down to cell 20. The
    // time is overwritten with spaces, as is the cell before it, hence nine spaces from column 11.
    // Later ticks must not bring it back.
    Send("\x0A");
    EXPECT_EQ(pd.GetCursorIndex(), 20);
    EXPECT_FALSE(pd.IsClockMode());
    EXPECT_EQ(Grid()[1], Dots(11) + std::string(9, ' '));
    pd.now = pd.now.addSecs(5);
    pd.OnClockTick();
    EXPECT_EQ(Grid()[1], Dots(11) + std::string(9, ' '));
}

TEST_F(EpsonCommandSet, ClockWrapsAtMidnightAndKeepsTimeOnBadValues) {
    Send("\x1F\x54\x17\x3B");
    // 23:59:00 plus 61 seconds is 00:00:01 after a single tick: the time comes from the clock's
    // progress, not from the number of ticks.
    pd.now = pd.now.addSecs(61);
    pd.OnClockTick();
    EXPECT_EQ(Grid()[1].substr(12), "00:00:01");
    Send("\x1F\x54\x18\x00"); // hour 24: the time stays, the clock stays on
    EXPECT_TRUE(pd.IsClockMode());
    pd.OnClockTick();
    EXPECT_EQ(Grid()[1].substr(12), "00:00:01");
    Send("\x1F\x54\x0C\x3C"); // minute 60
    pd.now = pd.now.addSecs(2);
    pd.OnClockTick();
    EXPECT_EQ(Grid()[1].substr(12), "00:00:03");
}

// Time goes on while the clock is hidden: set to 12:34:00, ended, and shown again 30 seconds later
// without new values, it reads 12:34:30.
TEST_F(EpsonCommandSet, ShowClockKeepsTime) {
    Send("\x1F\x54\x0C\x22\x0A");
    EXPECT_FALSE(pd.IsClockMode());
    pd.now = pd.now.addSecs(30);
    Send("\x1F\x55");
    EXPECT_TRUE(pd.IsClockMode());
    pd.OnClockTick();
    EXPECT_EQ(Grid()[1], Dots(12) + "12:34:30");
}

TEST(EpsonClock, FirstShownClockIsLocalTime) {
    CDisplaySurface surface;
    // A plain CEpson, because this test needs the real system clock. No time is set first, so the
    // show command has to start from local time.
    CEpson pd;
    surface.SetPD(&pd);
    surface.Resize(466, 110);
    pd.SetRows(2);
    pd.SetColumns(20);
    pd.SetDisplayWindow(&surface);
    ASSERT_TRUE(pd.LayoutCells(true, true));
    const std::string bytes("\x1F\x55");
    pd.ProcessInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), 2);
    pd.OnClockTick();
    const QTime local = QTime::currentTime();
    QString shown;
    // The last eight of the 40 cells hold hh:mm:ss.
    for (int i = 32; i < 40; ++i)
        shown += pd.GetCellText(i);
    const QTime clock = QTime::fromString(shown, QStringLiteral("hh:mm:ss"));
    ASSERT_TRUE(clock.isValid()) << shown.toStdString();
    int difference = std::abs(clock.secsTo(local));
    // Midnight may fall between the tick and the reading of the local time. 23:59:59 against
    // 00:00:01 differs by 86398 seconds, and the other way round the day by 2.
    difference = std::min(difference, 24 * 3600 - difference);
    EXPECT_LE(difference, 2);
}

// Eight characters just fill 2 by 4 cells. On 2 by 3 the text starts at cell 0 and is cut after
// six characters, "12:34:". Erasing is bounded in the same way and blanks the whole display.
TEST_F(EpsonCommandSet, ClockOnSmallDisplaysStartsAtFirstCell) {
    const struct {
        int columns;
        std::vector<std::string> clock;
    } cases[] = {{4, {"12:3", "4:00"}}, {3, {"12:", "34:"}}};
    for (const auto& c : cases) {
        Layout(2, c.columns);
        // Initialising first clears what the previous size left in the emulation's state.
        Send("\x1B\x40\x1F\x54\x0C\x22");
        pd.OnClockTick();
        EXPECT_EQ(Grid(), c.clock) << c.columns;
        Send("\x0A");
        EXPECT_FALSE(pd.IsClockMode());
        const std::string blank(static_cast<std::size_t>(c.columns), ' ');
        EXPECT_EQ(Grid(), (std::vector<std::string>{blank, blank})) << c.columns;
    }
}

// The stored level is no percentage: 96 reads as 60 percent, 100 as 100. The step back to 2 before
// the value 9 matters: were 9 ignored, the level would stay at 64, but it has to give full
// brightness.
TEST_F(EpsonCommandSet, BrightnessLevels) {
    const struct {
        const char* command;
        int level;
        int percent;
    } cases[] = {{"\x1F\x58\x01", 32, 20},   {"\x1F\x58\x02", 64, 40}, {"\x1F\x58\x03", 96, 60},
                 {"\x1F\x58\x04", 100, 100}, {"\x1F\x58\x02", 64, 40}, {"\x1F\x58\x09", 100, 100}};
    for (const auto& c : cases) {
        Send(c.command);
        EXPECT_EQ(pd.GetProperties().m_nBrightness, c.level) << c.level;
        EXPECT_EQ(pd.GetProperties().GetBrightnessPercent(), c.percent) << c.level;
    }
}

TEST_F(EpsonCommandSet, ReverseExchangesColoursOnce) {
    const std::uint32_t font = pd.GetFontColor();
    const std::uint32_t back = pd.GetFontBackColor();
    // With equal colours the exchange could not be seen.
    ASSERT_NE(font, back);
    Send("\x1F\x72\x01");
    // Sent twice on purpose: a command that merely swapped the colours would put them back here.
    Send("\x1F\x72\x01");
    EXPECT_TRUE(pd.IsReverse());
    EXPECT_EQ(pd.GetFontColor(), back);
    EXPECT_EQ(pd.GetFontBackColor(), font);
    Send(std::string("\x1F\x72\x00", 3));
    EXPECT_FALSE(pd.IsReverse());
    EXPECT_EQ(pd.GetFontColor(), font);
    EXPECT_EQ(pd.GetFontBackColor(), back);
}

TEST_F(EpsonCommandSet, BlinkStartsAndStops) {
    Send("HELLO\x1F\x45\x05");
    RunQueuedCalls();
    EXPECT_TRUE(pd.BlinkThread().IsRunning());
    // The parameter 5 becomes a period of 50.
    EXPECT_EQ(pd.BlinkThread().GetPeriod(), 50);
    Send(std::string("\x1F\x45\x00", 3));
    RunQueuedCalls();
    EXPECT_FALSE(pd.BlinkThread().IsRunning());
    // Blinking may be stopped in its dark phase; the cells have to be visible again all the same.
    EXPECT_EQ(HiddenCells(), 0);
}

TEST_F(EpsonCommandSet, Blink255HidesEverything) {
    Send("HELLO\x1F\x45\xFF");
    // Checked before the event loop runs: 255 hides the cells at once, empty ones included, and
    // needs no thread.
    EXPECT_EQ(HiddenCells(), 40);
    RunQueuedCalls();
    EXPECT_FALSE(pd.BlinkThread().IsRunning());
    EXPECT_EQ(HiddenCells(), 40);
    Send(std::string("\x1F\x45\x00", 3));
    EXPECT_EQ(HiddenCells(), 0);
}

// Both emulations queue a blink request, and one is destroyed before the event loop delivers it.
// Its request has to vanish without touching the object, while the request of the other still
// takes effect.
TEST(EpsonBlink, RequestOfADestroyedEmulationIsDropped) {
    auto gone = std::make_unique<CEpson>();
    CEpson kept;
    const std::string blink("\x1F\x45\x05");
    for (CEpson* pd : {gone.get(), &kept})
        pd->ProcessInput(reinterpret_cast<const std::uint8_t*>(blink.data()), 3);
    gone.reset();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(kept.BlinkThread().IsRunning());
    kept.EnableBlink(false);
}

TEST_F(EpsonCommandSet, InitialiseKeepsShownClock) {
    Send("\x1F\x54\x0C\x22"
         "HI");
    // Changes all that the initialise command has to undo: window, vertical scroll mode,
    // brightness, reverse and blinking.
    Send(kWindow + "\x1F\x02\x1F\x58\x01\x1F\x72\x01\x1F\x45\x05");
    RunQueuedCalls();
    ASSERT_TRUE(pd.BlinkThread().IsRunning());
    // Reverse is on, so the font colour read here is the normal background, compared again after
    // the reset.
    const std::uint32_t back = pd.GetFontColor(); // exchanged

    pd.now = pd.now.addSecs(10);
    Send("\x1B\x40");
    // The clock stays on but shows nothing before the next tick. Its time restarts at 00:00:00, so
    // the tick three seconds later shows 00:00:03 and not a time after 12:34.
    EXPECT_EQ(Grid(), (std::vector<std::string>{kEmpty, kEmpty}));
    EXPECT_EQ(pd.GetWriteMode(), 1);
    EXPECT_EQ(pd.GetWindow(), (Rect{0, 0, 19, 1}));
    EXPECT_EQ(pd.GetProperties().m_nBrightness, 100);
    EXPECT_FALSE(pd.IsReverse());
    EXPECT_EQ(pd.GetFontBackColor(), back);
    EXPECT_EQ(pd.GetCursorIndex(), 0);
    EXPECT_FALSE(pd.IsCursorShown());
    EXPECT_TRUE(pd.IsClockMode());
    RunQueuedCalls();
    EXPECT_FALSE(pd.BlinkThread().IsRunning());
    EXPECT_EQ(HiddenCells(), 0);
    pd.now = pd.now.addSecs(3);
    pd.OnClockTick();
    EXPECT_EQ(Grid()[1], Dots(12) + "00:00:03");
}

// Feed splits bytes into commands, given by number, and runs of text, numbered -1; the length
// includes the command bytes. The window command has two lengths: 4 when its second parameter is
// 2, and 8 when it is 1, as a byte or as the digit 0x31. An unfinished command yields no unit.
TEST(EpsonFraming, Units) {
    const struct {
        std::string bytes;
        std::vector<std::pair<int, int>> units; // number, length
    } cases[] = {
        {"\x1B\x74\x31", {{16, 2}, {-1, 1}}},
        {std::string("\x1B\x57\x01\x02XY", 6), {{21, 4}, {-1, 2}}},
        {std::string("\x1B\x57\x01\x31\x01\x01\x02\x02Z", 9), {{21, 8}, {-1, 1}}},
        {std::string("\x1B\x57\x01\x01\x01\x01\x02", 7), {}},
        {std::string("ab\x1F\x5E\x0A\x00", 6), {{-1, 2}, {24, 4}}},
        {"\x1F\x23\x01\x02\x1F\x76\x0C", {{33, 4}, {34, 2}, {9, 1}}},
    };
    for (const auto& c : cases) {
        // A new buffer for each case, since an unfinished command is kept and would join the bytes
        // of the next one.
        CEpsonCommandBuffer buffer;
        CCommandBuffer::Scratch scratch{};
        std::vector<std::pair<int, int>> units;
        buffer.Feed(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                    static_cast<int>(c.bytes.size()), scratch,
                    [&units](int number, const std::uint8_t*, int length) {
                        units.emplace_back(number, length);
                    });
        EXPECT_EQ(units, c.units) << c.bytes;
    }
    CEpsonCommandBuffer buffer;
    EXPECT_EQ(buffer.GetCommandSet()->GetCount(), 36);
    EXPECT_EQ(buffer.GetCommandSet()->GetMaxFirstByte(), 0x5A);
}

TEST_F(EpsonCommandSet, CursorCommandShowsAndHidesTheCursorAndIgnoresOtherValues) {
    struct Case {
        std::string bytes;
        bool shown;
    };
    // The cases run on one emulation. In the last two a valid value comes first and an unknown one
    // after it, so the cursor must keep the state just set. The digit 0x31 counts as unknown here,
    // unlike in the window command.
    const Case cases[] = {
        {"\x1F\x43\x01", true},
        {std::string("\x1F\x43\x00", 3), false},
        {"\x1F\x43\x01\x1F\x43\x02", true},
        {std::string("\x1F\x43\x00\x1F\x43\x31", 6), false},
    };
    for (const Case& c : cases) {
        Send(c.bytes);
        EXPECT_EQ(pd.IsCursorShown(), c.shown) << c.bytes.size();
    }
}

TEST(EpsonFactory, CommandSetOneIsEpson) {
    EXPECT_NE(dynamic_cast<CEpson*>(CreateEmulation(1).get()), nullptr);
    EXPECT_EQ(dynamic_cast<CEpson*>(CreateEmulation(0).get()), nullptr);
}

} // namespace
