/*
 * Feeds raw bytes to the UTC1100 emulation and checks the cells, cursor, blink attributes, clock
 * and marquees that result. Build has to come first in a test, as it creates the emulation and
 * lays out its cells; Send then passes bytes to ProcessInput, and Grid and the map helpers read
 * the cells back. A table of replays covers input whose result is just a grid and a cursor, and
 * separate tests cover state that lasts over several commands. Time comes from a clock that the
 * test moves, with ticks called by hand. The framing tests use the command buffer alone, and the
 * last test goes through the factory.
 */
#include "CDisplaySurface.h"
#include "EmulationFactory.h"
#include "UTC1100.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The emulation with a clock that the test moves.
class TestUTC1100 : public UTC1100 {
public:
    using UTC1100::UTC1100;
    // The workers call into the object: end them before any part of it goes.
    ~TestUTC1100() override { StopWorkers(); }
    // Public so that a test can move it: adding 65 seconds lets the emulated clock run on by that
    // much without waiting.
    QDateTime now = QDateTime(QDate(2025, 3, 3), QTime(9, 0, 0));

protected:
    // The emulation gets the time through this override, which keeps the expected clock texts
    // exact.
    QDateTime Now() const override { return now; }
};

// A row of cells without text, which Grid writes as dots.
const std::string kEmpty(20, '.');
// A row of cells that hold a space. The clears 0x1E and 0x1F leave this, while 0x18 and 0x19 leave
// cells without text, so the two rows must not be exchanged in expected values.
const std::string kBlank(20, ' ');
// At 26 letters it is longer than a row, which makes it fit for the cases that cut text.
const std::string kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const std::string kPoundByte = "\x9C"; // the pound sign in code page 437
// Grid converts cell text to UTF-8, so this one cell adds two bytes to the row string.
const std::string kPound = "\u00A3";

// Writes the first row from its start. The carriage return ends the command; without it the line
// stays open and nothing is shown.
std::string UpperLine(const std::string& text) {
    return "\x1B\x75\x41" + text + "\r";
}
// The same for the second row.
std::string LowerLine(const std::string& text) {
    return "\x1B\x75\x42" + text + "\r";
}
// Sets the clock from text such as "12:34"; empty text starts it again from the time last given.
std::string Clock(const std::string& text) {
    return "\x1B\x75\x45" + text + "\r";
}

class UTC1100CommandSet : public ::testing::Test {
protected:
    // Replaces any earlier emulation, so one test can build several times and start afresh. The
    // row and column counts are set before the cells are laid out from them.
    void Build(UTC1100::Variant variant, int rows = 2) {
        pd = std::make_unique<TestUTC1100>(variant);
        pd->SetRows(rows);
        pd->SetColumns(20);
        surface.SetPD(pd.get());
        surface.Resize(466, 110);
        pd->SetDisplayWindow(&surface);
        // A fatal assertion in a helper leaves only the helper; the test that called it goes on.
        ASSERT_TRUE(pd->LayoutCells(true, true));
    }
    // The pointer is null if the test never called Build.
    void TearDown() override {
        if (pd)
            pd->StopScrolling();
    }

    // One call is one ProcessInput, so a test that splits a command over two calls also tests how
    // the pieces are joined.
    void Send(const std::string& bytes) {
        pd->ProcessInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                         static_cast<int>(bytes.size()));
    }

    // Returns one string per row, with a dot for a cell without text. Cells are numbered row by
    // row: row 1, column 3 of a 20-column display is cell 23. A dot that was really sent would
    // look the same as an empty cell.
    std::vector<std::string> Grid() const {
        std::vector<std::string> rows;
        for (int r = 0; r < pd->GetRows(); ++r) {
            std::string row;
            for (int c = 0; c < pd->GetColumns(); ++c) {
                const QString text = pd->GetCellText(r * pd->GetColumns() + c);
                row += text.isEmpty() ? std::string(".") : text.toStdString();
            }
            rows.push_back(row);
        }
        return rows;
    }

    // 'b' for a cell with the blink attribute, '-' for one without.
    std::string BlinkMap() const {
        // The blink worker may be running, so the cells are read under the display lock.
        auto lock = pd->LockDisplay();
        std::string map;
        for (const CLCDChar& cell : pd->Cells())
            map += cell.IsBlink() ? 'b' : '-';
        return map;
    }
    // Like the blink map, but with 'h' for a cell that is hidden at this moment. Both maps run
    // over all rows without a break, so two rows of 20 give 40 characters.
    std::string HiddenMap() const {
        auto lock = pd->LockDisplay();
        std::string map;
        for (const CLCDChar& cell : pd->Cells())
            map += cell.IsHidden() ? 'h' : '-';
        return map;
    }

    // The time fills the last 8 of 20 cells, 12 to 19. It needs the second row to exist.
    std::string ClockCells() const { return Grid()[1].substr(12); }

    CDisplaySurface surface;
    std::unique_ptr<TestUTC1100> pd; // destroyed before the surface it paints on
};

struct Replay {
    const char* name;
    UTC1100::Variant variant;
    // Each chunk is sent by itself, in this order.
    std::vector<std::string> chunks;
    std::vector<std::string> grid;
    // Cell number counted over the whole display, so 20 is the start of the second row.
    int cursor;
};

// Adds the parameter to the common fixture, so the replays share Build, Send and Grid.
class UTC1100Replay : public UTC1100CommandSet, public ::testing::WithParamInterface<Replay> {};

TEST_P(UTC1100Replay, Grid) {
    Build(GetParam().variant);
    for (const auto& chunk : GetParam().chunks)
        Send(chunk);
    EXPECT_EQ(Grid(), GetParam().grid);
    EXPECT_EQ(pd->GetCursorIndex(), GetParam().cursor);
    // Expected also where the bytes change no cell, as in PlainTextIgnored.
    EXPECT_TRUE(surface.PaintPending());
}

// In BackSpaceCursorRightLineFeed the cursor stands at 3 after "ABC"; two backspaces blank cells 2
// and 1, 0x09 moves to 2, Z goes there, the line feed moves from 3 to 23, and Y leaves the cursor
// at 24. With 0x12 the 41st character scrolls the rows up; with 0x11 alone it wraps to cell 0. A
// line with its end in the same chunk is cut to the row, but OpenLineBrokenUp has 24 bytes without
// an end and is dropped, so the later carriage return does nothing.
INSTANTIATE_TEST_SUITE_P(
    UTC1100, UTC1100Replay,
    ::testing::Values(
        // Standard table.
        Replay{"TextAndCarriageReturn",
               UTC1100::SD,
               {"ABC\r"},
               {"ABC" + std::string(17, '.'), kEmpty},
               0},
        Replay{"CursorTo21", UTC1100::SD, {"\x10\x15"}, {kEmpty, kEmpty}, 21},
        Replay{"CursorTo255Refused", UTC1100::SD, {"\x10\x05", "\x10\xFF"}, {kEmpty, kEmpty}, 5},
        Replay{"BackSpaceCursorRightLineFeed",
               UTC1100::SD,
               {"ABC\x08\x08\x09Z\nY"},
               {"A Z" + std::string(17, '.'), "...Y" + std::string(16, '.')},
               24},
        Replay{"VerticalScrollMode",
               UTC1100::SD,
               {"\x11\x12" + std::string(41, 'a')},
               {std::string(20, 'a'), "a" + std::string(19, ' ')},
               21},
        Replay{"OverwriteMode",
               UTC1100::SD,
               {"\x11" + std::string(40, 'a') + "B"},
               {"B" + std::string(19, 'a'), std::string(20, 'a')},
               1},
        Replay{"ClearToEndOfRow",
               UTC1100::SD,
               {"ABCDEFGH\r\nXY\x10\x03\x18"},
               {"ABC" + std::string(17, '.'), "XY" + std::string(18, '.')},
               3},
        Replay{"ClearToEndOfDisplay",
               UTC1100::SD,
               {"ABCDEFGH\r\nXY\x10\x03\x19"},
               {"ABC" + std::string(17, '.'), kEmpty},
               3},
        Replay{"ClearDisplay1F", UTC1100::SD, {"HELLO\x1F"}, {kBlank, kBlank}, 0},
        Replay{"ClearDisplay1E", UTC1100::SD, {"HELLO\x1E"}, {kBlank, kBlank}, 0},
        Replay{"TextIgnoredUnderEnhancedTable",
               UTC1100::SD,
               {"\x10\x05\x1B\x64"
                "ABC"},
               {kEmpty, kEmpty},
               5},
        Replay{"TextAfterSwitchingBack",
               UTC1100::SD,
               {"\x10\x05\x1B\x64"
                "ABC\x1B\x1E"
                "ABC"},
               {"ABC" + std::string(17, '.'), kEmpty},
               3},
        Replay{"SwitchesSplitOverChunks",
               UTC1100::SD,
               {"\x1B", "\x64", "X\x1B", "\x1E", "Y"},
               {"Y" + std::string(19, '.'), kEmpty},
               1},
        Replay{"LineCommandAfterSwitching",
               UTC1100::SD,
               {"\x1B\x64" + LowerLine("HI")},
               {kEmpty, "HI" + std::string(18, '.')},
               20},
        Replay{"EscapeNotBeginningASwitchIsText",
               UTC1100::SD,
               {"\x1B"
                "AB"},
               {"AB" + std::string(18, '.'), kEmpty},
               2},
        // Enhanced table.
        Replay{"UpperLineHello",
               UTC1100::EN,
               {UpperLine("HELLO")},
               {"HELLO" + std::string(15, '.'), kEmpty},
               0},
        Replay{"LowerLineCutTo20",
               UTC1100::EN,
               {LowerLine(kLetters.substr(0, 25))},
               {kEmpty, kLetters.substr(0, 20)},
               20},
        Replay{"OpenLineBrokenUp",
               UTC1100::EN,
               {"\x1B\x75\x41" + kLetters.substr(0, 21), "\r"},
               {kEmpty, kEmpty},
               0},
        Replay{"LineSplitOverChunks",
               UTC1100::EN,
               {"\x1B\x75",
                "\x41"
                "AB",
                "CD\r"},
               {"ABCD" + std::string(16, '.'), kEmpty},
               0},
        Replay{"LineFeedEndsLine",
               UTC1100::EN,
               {"\x1B\x75\x41"
                "AB\nCD\r"},
               {"AB" + std::string(18, '.'), kEmpty},
               0},
        Replay{"LineReplacesRow",
               UTC1100::EN,
               {UpperLine(kLetters.substr(0, 20)), UpperLine("XY")},
               {"XY" + std::string(18, '.'), kEmpty},
               0},
        Replay{"BlinkBytesInsideLine",
               UTC1100::EN,
               {UpperLine("A\x0F"
                          "BC\x0E"
                          "D")},
               {"ABCD" + std::string(16, '.'), kEmpty},
               0},
        Replay{"CodePage437",
               UTC1100::EN,
               {UpperLine(kPoundByte + "5")},
               {kPound + "5" + std::string(18, '.'), kEmpty},
               0},
        Replay{"WholeDisplay",
               UTC1100::EN,
               {LowerLine("Z") + "!#9" + kLetters.substr(0, 25) + "\r"},
               {kLetters.substr(0, 20), kLetters.substr(20, 5) + std::string(15, '.')},
               0},
        Replay{"WholeDisplayCutAtLastCell",
               UTC1100::EN,
               {"!#9" + kLetters + kLetters + "\r"},
               {kLetters.substr(0, 20), kLetters.substr(20) + kLetters.substr(0, 14)},
               0},
        Replay{"PlainTextIgnored", UTC1100::EN, {"HELLO\x0F\x0E\r\n"}, {kEmpty, kEmpty}, 0},
        Replay{"UnknownLineCommandIgnored",
               UTC1100::EN,
               {"\x1B\x75\x43"
                "AB\r"},
               {kEmpty, kEmpty},
               0},
        Replay{"StandardAfterSwitching",
               UTC1100::EN,
               {"\x1B\x1E"
                "AB"},
               {"AB" + std::string(18, '.'), kEmpty},
               2},
        // The longest unit the framer can deliver: one whole buffer.
        Replay{"LineFillingTheBuffer",
               UTC1100::EN,
               {"\x1B\x75\x42" + std::string(2044, 'q') + "\r"},
               {kEmpty, std::string(20, 'q')},
               20},
        Replay{"LineLongerThanTheBuffer",
               UTC1100::EN,
               {"\x1B\x75\x42" + std::string(3000, 'q') + "\r"},
               {kEmpty, kEmpty},
               0}),
    [](const auto& info) { return std::string(info.param.name); });

// 0x40 gives 40 percent, not 64, and 0x50 gives 100, so the byte is not a plain binary percentage.
TEST_F(UTC1100CommandSet, BrightnessTakenAsSent) {
    Build(UTC1100::SD);
    Send("\x04\x40");
    EXPECT_EQ(pd->GetProperties().GetBrightnessPercent(), 40);
    Send("\x04\x50");
    EXPECT_EQ(pd->GetProperties().GetBrightnessPercent(), 100);
}

TEST_F(UTC1100CommandSet, BlinkAttributeForFollowingText) {
    Build(UTC1100::SD);
    // 0x1C turns the attribute on for the text after it and 0x1D turns it off; cells already
    // written keep theirs.
    Send("\x1C"
         "AB\x1D"
         "CD");
    // The worker keeps running although the attribute is off again, because two cells still blink.
    EXPECT_TRUE(pd->BlinkThread().IsRunning());
    EXPECT_FALSE(pd->IsBlinkAttr());
    EXPECT_EQ(Grid()[0], "ABCD" + std::string(16, '.'));
    EXPECT_EQ(BlinkMap(), "bb" + std::string(38, '-'));
    // Stopping the worker leaves everything shown; then the phases by hand.
    pd->EnableBlink(false);
    EXPECT_EQ(HiddenMap(), std::string(40, '-'));
    // The true phase hides the blinking cells and the false phase shows them. Their text stays in
    // place, as the last check of the grid confirms.
    pd->SetBlinkPhase(true);
    EXPECT_EQ(HiddenMap(), "hh" + std::string(38, '-'));
    pd->SetBlinkPhase(false);
    EXPECT_EQ(HiddenMap(), std::string(40, '-'));
    EXPECT_EQ(Grid()[0], "ABCD" + std::string(16, '.'));
}

TEST_F(UTC1100CommandSet, BlinkBytesInsideLineText) {
    Build(UTC1100::EN);
    // Inside a line, 0x0F starts and 0x0E ends blinking. Neither takes up a cell, so B and C land
    // in cells 1 and 2.
    Send(UpperLine("A\x0F"
                   "BC\x0E"
                   "D"));
    EXPECT_TRUE(pd->BlinkThread().IsRunning());
    EXPECT_EQ(BlinkMap(), "-bb" + std::string(37, '-'));
    // A row written again without the bytes loses the attribute.
    Send(UpperLine("ABCD"));
    EXPECT_EQ(BlinkMap(), std::string(40, '-'));
}

TEST_F(UTC1100CommandSet, ClearToEndOfDisplayDropsBlinkAttribute) {
    Build(UTC1100::SD);
    // The cursor is put back to cell 2 before 0x18, which removes the text of C and D but leaves
    // their attribute.
    Send("\x1C"
         "ABCD\x1D\x10\x02\x18");
    EXPECT_EQ(BlinkMap(), "bbbb" + std::string(36, '-')); // the row clear keeps it
    // 0x19 clears from the same cell to the end of the display and takes the attribute away too,
    // so only cells 0 and 1 still blink.
    Send("\x19");
    EXPECT_EQ(BlinkMap(), "bb" + std::string(38, '-'));
}

TEST_F(UTC1100CommandSet, CursorVisibilityAcrossTables) {
    Build(UTC1100::SD);
    EXPECT_TRUE(pd->IsCursorShown());
    // 1B 64 selects the enhanced table, which hides the cursor; 1B 1E goes back and shows it as it
    // was before.
    Send("\x1B\x64");
    EXPECT_TRUE(pd->IsEnhanced());
    EXPECT_FALSE(pd->IsCursorShown());
    Send("\x1B\x1E");
    EXPECT_FALSE(pd->IsEnhanced());
    EXPECT_TRUE(pd->IsCursorShown());
    // A cursor hidden before the switch stays hidden after it.
    Send("\x14\x1B\x64\x1B\x1E");
    EXPECT_FALSE(pd->IsCursorShown());
    Send("\x13");
    EXPECT_TRUE(pd->IsCursorShown());
}

// Under the standard table this variant does show a cursor, but a clear, the banner and a reset of
// the input each hide it again.
TEST_F(UTC1100CommandSet, EnhancedVariantKeepsCursorHidden) {
    Build(UTC1100::EN);
    EXPECT_EQ(pd->GetVariant(), UTC1100::EN);
    EXPECT_TRUE(pd->IsEnhanced());
    EXPECT_FALSE(pd->IsCursorShown());
    Send("\x1B\x1E");
    EXPECT_FALSE(pd->IsEnhanced());
    EXPECT_TRUE(pd->IsCursorShown());
    Send("AB\x1F");
    EXPECT_FALSE(pd->IsCursorShown());
    // The cursor is shown again before each step, so that finding it hidden afterwards is the work
    // of that step.
    Send("\x13");
    pd->ShowBanner();
    EXPECT_FALSE(pd->IsCursorShown());
    Send("\x13");
    pd->ResetInput();
    EXPECT_TRUE(pd->IsEnhanced());
    EXPECT_FALSE(pd->IsCursorShown());
}

TEST_F(UTC1100CommandSet, StandardVariantShowsCursorAfterClear) {
    Build(UTC1100::SD);
    // The same clear that hides the cursor in the enhanced variant brings back one hidden by 0x14
    // here.
    Send("\x14\x1F");
    EXPECT_TRUE(pd->IsCursorShown());
}

TEST_F(UTC1100CommandSet, ResetInputReturnsToVariantTable) {
    Build(UTC1100::SD);
    // Leaves the enhanced table in force and the first byte of a switch waiting, so the reset has
    // two things to undo.
    Send("\x1B\x64"
         "\x1B");
    pd->ResetInput();
    EXPECT_FALSE(pd->IsEnhanced());
    Send("\x64"); // no longer the end of a switch: a letter
    EXPECT_EQ(Grid()[0], "d" + std::string(19, '.'));

    Build(UTC1100::EN);
    Send("\x1B\x75\x41"
         "AB");
    pd->ResetInput();
    // Without the reset these bytes would complete the open line and show "ABCD". After it they
    // are plain text, which the enhanced table ignores.
    Send("CD\r");
    EXPECT_EQ(Grid()[0], kEmpty);
}

TEST_F(UTC1100CommandSet, ClockSetShownAndRestarted) {
    Build(UTC1100::EN);
    // The clock takes over the lower row, so the text written there just before has to go.
    Send(LowerLine("HELLO") + Clock("12:34"));
    EXPECT_TRUE(pd->IsClockMode());
    EXPECT_EQ(Grid()[1], kEmpty); // blanked; the time comes with the next tick
    EXPECT_EQ(pd->GetCursorIndex(), 20);
    pd->OnClockTick();
    EXPECT_EQ(Grid()[1], "............12:34:00");
    // 65 seconds after 12:34:00 is 12:35:05.
    pd->now = pd->now.addSecs(65);
    pd->OnClockTick();
    EXPECT_EQ(ClockCells(), "12:35:05");
    // The restart goes back to the time that was set, 12:34, and not to the time shown last.
    Send(Clock(""));
    pd->OnClockTick();
    EXPECT_EQ(ClockCells(), "12:34:00");
    pd->now = pd->now.addSecs(3);
    pd->OnClockTick();
    EXPECT_EQ(ClockCells(), "12:34:03");
}

TEST_F(UTC1100CommandSet, ClockWrapsAtMidnight) {
    Build(UTC1100::EN);
    Send(Clock("23:59"));
    // 23:59:00 plus 61 seconds passes midnight by one second.
    pd->now = pd->now.addSecs(61);
    pd->OnClockTick();
    EXPECT_EQ(ClockCells(), "00:00:01");
}

TEST_F(UTC1100CommandSet, ClockCountsWholeSecondsFromItsSetting) {
    Build(UTC1100::EN);
    // The clock is set 900 ms into a second and read 200 ms later, at 1.1 seconds. Counted in
    // whole seconds of the clock that is one second on, though only a fifth of a second has
    // passed.
    pd->now = pd->now.addMSecs(900);
    Send(Clock("10:00"));
    pd->now = pd->now.addMSecs(200); // the next second has begun
    pd->OnClockTick();
    EXPECT_EQ(ClockCells(), "10:00:01");
}

TEST_F(UTC1100CommandSet, InvalidClockOnlyRemembered) {
    Build(UTC1100::EN);
    // Nothing has been set yet, so empty text has no time to start from, and the remembered hour
    // is still -1.
    Send(Clock(""));
    EXPECT_FALSE(pd->IsClockMode());
    EXPECT_EQ(pd->GetLastHours(), -1);
    // The hour 25 is stored although it is refused. The empty command that follows takes it up
    // again and is refused as well.
    Send(Clock("25:00"));
    EXPECT_FALSE(pd->IsClockMode());
    EXPECT_EQ(pd->GetLastHours(), 25);
    Send(Clock(""));
    EXPECT_FALSE(pd->IsClockMode());
    Send(Clock("12:60"));
    EXPECT_FALSE(pd->IsClockMode());
    // A tick draws nothing while no clock is running.
    pd->OnClockTick();
    EXPECT_EQ(Grid(), (std::vector<std::string>{kEmpty, kEmpty}));

    // An invalid command after a valid one leaves the running clock alone.
    Send(Clock("08:15"));
    // The hour field is "-1", which reads as a negative number and is refused; the clock set to
    // 08:15 goes on.
    Send(Clock("-1:00"));
    pd->OnClockTick();
    EXPECT_EQ(ClockCells(), "08:15:00");
}

TEST_F(UTC1100CommandSet, ClockFieldsReadAsDecimalNumbers) {
    // The hours are read from characters 0 and 1 and the minutes from 3 and 4, with character 2
    // skipped whatever it is. So "0123456" gives 01, skips the 2, gives 34 and ignores the rest.
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {"12", "12:00:00"},      // missing minutes count as none
        {" 9x5", "09:05:00"},    // white space, any separator, a short field
        {"+7:3z", "07:03:00"},   // a sign, digits up to the first other byte
        {"ab:cd", "00:00:00"},   // no digits at all
        {"0123456", "01:34:00"}, // bytes after the fields are not looked at
    };
    for (const auto& c : cases) {
        // A new emulation for each text, so that no time remembered from the case before can help
        // it pass.
        Build(UTC1100::EN);
        Send(Clock(c.text));
        ASSERT_TRUE(pd->IsClockMode()) << c.text;
        pd->OnClockTick();
        EXPECT_EQ(ClockCells(), c.shown) << c.text;
    }
}

TEST_F(UTC1100CommandSet, LowerLineEndsClock) {
    Build(UTC1100::EN);
    Send(Clock("12:34"));
    pd->OnClockTick();
    // Writing the upper row leaves the clock running.
    Send(UpperLine("TOP"));
    EXPECT_TRUE(pd->IsClockMode());
    Send(LowerLine(kLetters.substr(0, 20)));
    EXPECT_FALSE(pd->IsClockMode());
    // All 20 letters are sent, but ending the clock blanks the last nine cells, so only the 11
    // letters in cells 0 to 10 remain.
    EXPECT_EQ(Grid()[1], kLetters.substr(0, 11) + std::string(9, ' '));
    pd->now = pd->now.addSecs(5);
    // A tick after the end must not bring the time back.
    pd->OnClockTick();
    EXPECT_EQ(Grid()[1], kLetters.substr(0, 11) + std::string(9, ' '));
}

TEST_F(UTC1100CommandSet, StandardWriteIntoLastRowEndsClock) {
    Build(UTC1100::SD);
    // The clock command belongs to the enhanced table, so the standard variant switches over to
    // set it and then back again.
    Send("\x1B\x64" + Clock("12:34") + "\x1B\x1E");
    pd->OnClockTick();
    Send("AB");
    EXPECT_TRUE(pd->IsClockMode());
    // 0x15 is cell 21, the second cell of the last row. A single character there is enough to end
    // the clock and blank the last nine cells.
    Send("\x10\x15Z");
    EXPECT_FALSE(pd->IsClockMode());
    EXPECT_EQ(Grid()[1], ".Z........." + std::string(9, ' '));
}

TEST_F(UTC1100CommandSet, ClockKeepsBlinkAttributes) {
    Build(UTC1100::SD);
    // Blinking for new text is turned on before the tick, yet the time that is drawn must not take
    // on that attribute.
    Send("\x1B\x64" + Clock("12:34") + "\x1B\x1E\x1C");
    pd->OnClockTick();
    EXPECT_EQ(BlinkMap(), std::string(40, '-'));
}

TEST_F(UTC1100CommandSet, MarqueesOnUpperLine) {
    Build(UTC1100::EN);
    // 0x44 starts a marquee that repeats and 0x46 one that runs through once. A new upper line or
    // a text for the whole display ends either, since both write the first row.
    Send("\x1B\x75\x44"
         "SALE\r");
    EXPECT_TRUE(pd->TopScroll().IsRunning());
    EXPECT_FALSE(pd->TopScroll().IsSinglePass());
    Send(UpperLine("X"));
    EXPECT_FALSE(pd->TopScroll().IsRunning());
    EXPECT_EQ(Grid()[0], "X" + std::string(19, '.'));

    Send("\x1B\x75\x46"
         "ONCE\r");
    EXPECT_TRUE(pd->TopScroll().IsSinglePass());
    Send("!#9"
         "WHOLE\r");
    EXPECT_FALSE(pd->TopScroll().IsRunning());
    EXPECT_EQ(Grid()[0], "WHOLE" + std::string(15, '.'));
}

TEST_F(UTC1100CommandSet, MissingRowWritesNothing) {
    // With a single row the lower line has nowhere to go.
    Build(UTC1100::EN, 1);
    const std::uint8_t text[] = {'H', 'I'};
    EXPECT_FALSE(pd->WriteRowText(1, text, 2));
    EXPECT_FALSE(pd->WriteRowText(-1, text, 2));
    Send(LowerLine("HELLO"));
    EXPECT_EQ(Grid(), (std::vector<std::string>{kEmpty}));
    // The same call with a row that exists succeeds, so the refusals above are due to the row
    // number.
    EXPECT_TRUE(pd->WriteRowText(0, text, 2));
    EXPECT_EQ(Grid(), (std::vector<std::string>{"HI" + std::string(18, '.')}));
}

TEST_F(UTC1100CommandSet, DispatchersReportIgnoredUnits) {
    Build(UTC1100::EN);
    const std::uint8_t text[] = {'A', 'B'};
    // The result is 1 for a unit that was carried out and 0 for one that was ignored. Text counts
    // only under the standard table.
    EXPECT_EQ(pd->DispatchEnhanced(kFrameText, text, 2), 0);
    EXPECT_EQ(pd->DispatchEnhanced(7, text, 1), 0);
    EXPECT_EQ(pd->DispatchStandard(kFrameText, text, 2), 1);
    EXPECT_EQ(pd->DispatchStandard(kFrameDrop, text, 1), 0);
    // A unit shorter than its command reads nothing past its end.
    const std::uint8_t brightness[] = {0x04, 0x40};
    // The length passed in decides, not the size of the array: with 1 the second byte is not used
    // and the brightness stays at 100.
    EXPECT_EQ(pd->DispatchStandard(0, brightness, 1), 0);
    EXPECT_EQ(pd->GetProperties().GetBrightnessPercent(), 100);
    EXPECT_EQ(pd->DispatchStandard(0, brightness, 2), 1);
    EXPECT_EQ(pd->GetProperties().GetBrightnessPercent(), 40);
    // Only the text given to the standard dispatcher reached the cells.
    EXPECT_EQ(Grid()[0], "AB" + std::string(18, '.'));
}

TEST(UTC1100Framing, VariableLengthRule) {
    UTC1100CommandBuffer buffer;
    // Asks for the length of the unit at the start of the bytes: a count that includes the byte
    // ending it, or a marker for a unit that is incomplete or to be dropped.
    const auto length = [&buffer](int number, const std::string& bytes) {
        return buffer.VariableLength(number, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
    };
    EXPECT_EQ(length(0, "\x1B\x75\x41"
                        "AB\r"),
              kFrameDrop); // standard table in force
    buffer.SetEnhanced(1);
    EXPECT_TRUE(buffer.IsEnhanced());
    // Three command bytes, two letters and the carriage return make 6; "CD" belongs to what comes
    // next.
    EXPECT_EQ(length(0, "\x1B\x75\x41"
                        "AB\rCD"),
              6);
    EXPECT_EQ(length(5, "!#9\nAB"), 4);
    EXPECT_EQ(length(0, "\nAB"), kFrameIncomplete); // a line feed only from position 1
    // Command 6 is not one that takes a line, so even a carriage return does not give it a length.
    EXPECT_EQ(length(6, "\x1B\x1E\r"), kFrameDrop);
    // The most bytes that commands 0 to 5 may hold while still waiting for their end, with the
    // command bytes counted in.
    const int longest[] = {20, 20, 40, 8, 40, 40};
    for (int number = 0; number < 6; ++number) {
        // Two command bytes plus the filler make exactly the limit. For command 3 that is 8 bytes,
        // which still wait, while a ninth makes the unit drop.
        const std::string open =
            "\x1B\x75" + std::string(static_cast<std::size_t>(longest[number]) - 2, 'x');
        EXPECT_EQ(length(number, open), kFrameIncomplete) << number;
        EXPECT_EQ(length(number, open + "x"), kFrameDrop) << number;
    }
}

TEST(UTC1100Framing, Tables) {
    UTC1100CommandBuffer buffer;
    const CCommandSet* standard = buffer.GetCommandSet();
    // These counts and highest first bytes follow from the tables, so a change to a table has to
    // be made here too.
    EXPECT_EQ(standard->GetCount(), 17);
    EXPECT_EQ(standard->GetMaxFirstByte(), 0x65);
    buffer.SetEnhanced(1);
    const CCommandSet* enhanced = buffer.GetCommandSet();
    EXPECT_EQ(enhanced->GetCount(), 9);
    EXPECT_EQ(enhanced->GetMaxFirstByte(), 0x76);
    buffer.SetEnhanced(0);
    // Compares the pointers: switching back must give the same set object as before.
    EXPECT_EQ(buffer.GetCommandSet(), standard);
}

TEST(UTC1100Factory, BothVariants) {
    // The trace tests use the same numbers, 2 for the standard variant and 3 for the enhanced one.
    const auto sd = CreateEmulation(2);
    const auto* standard = dynamic_cast<UTC1100*>(sd.get());
    // The cast gives null for any other emulation, so the test stops here before the pointer is
    // used.
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->GetVariant(), UTC1100::SD);
    EXPECT_FALSE(standard->IsEnhanced());
    EXPECT_TRUE(standard->IsCursorShown());

    const auto en = CreateEmulation(3);
    const auto* enhanced = dynamic_cast<UTC1100*>(en.get());
    ASSERT_NE(enhanced, nullptr);
    EXPECT_EQ(enhanced->GetVariant(), UTC1100::EN);
    EXPECT_TRUE(enhanced->IsEnhanced());
    EXPECT_FALSE(enhanced->IsCursorShown());
}

} // namespace
