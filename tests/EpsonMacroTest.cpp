/*
 * Tests macros of the Epson emulation: bytes between two \x1F\x3A commands are stored instead of
 * executed, and \x1F\x5E replays them over and over on a worker thread until live input, a zero
 * parameter or an initialise command ends it. The replay runs in real time beside the test, so the
 * tests poll cells with WaitFor rather than expect a result right after Send. Stopping is
 * different: once Send returns, the replay it ended is no longer running, and the display can be
 * checked directly.
 */
#include "CDisplaySurface.h"
#include "CEpson.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is not affected by changes of the system time, which could otherwise falsify
// the measured delays.
long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Polls until the condition holds or the time runs out.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
    // The condition is tested before the time limit, so one that already holds succeeds at once.
    // Between tests the thread sleeps 1 ms, which is about how late a change is noticed.
    const auto start = Clock::now();
    while (!condition()) {
        if (MsSince(start) > timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class EpsonMacro : public ::testing::Test {
protected:
    void SetUp() override {
        pd.SetRows(2);
        pd.SetColumns(20);
        surface.SetPD(&pd);
        surface.Resize(466, 110);
        pd.SetDisplayWindow(&surface);
        ASSERT_TRUE(pd.LayoutCells(true, true));
    }
    void TearDown() override {
        // The replay ends first: a macro still running could execute further commands after
        // blinking was switched off.
        pd.MacroThread().Stop();
        pd.EnableBlink(false);
    }

    void Send(const std::string& bytes) {
        pd.ProcessInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                        static_cast<int>(bytes.size()));
    }

    // A cell without text becomes a dot, so the string has one character per column and positions
    // in it equal columns.
    std::string Row(int row) {
        std::string text;
        for (int c = 0; c < pd.GetColumns(); ++c) {
            const QString cell = pd.GetCellText(row * pd.GetColumns() + c);
            text += cell.isEmpty() ? std::string(".") : cell.toStdString();
        }
        return text;
    }

    std::string Cell(int index) { return pd.GetCellText(index).toStdString(); }

    // Built with the length, because a macro may contain zero bytes.
    std::string Macro() {
        return std::string(reinterpret_cast<const char*>(pd.GetMacroData()),
                           static_cast<std::size_t>(pd.GetMacroLength()));
    }

    CDisplaySurface surface;
    CEpson pd;
};

const std::string kEmpty(20, '.');

TEST_F(EpsonMacro, RecordingShowsNothing) {
    Send("\x1F\x3A"
         "ABC");
    EXPECT_TRUE(pd.IsRecording());
    Send("\x1F\x3A");
    EXPECT_FALSE(pd.IsRecording());
    // Neither the opening nor the closing command becomes part of the macro.
    EXPECT_EQ(Macro(), "ABC");
    EXPECT_EQ(Row(0), kEmpty);
    EXPECT_EQ(pd.GetCursorIndex(), 0);

    // Commands are stored, not executed; a new definition replaces the old one.
    Send("\x1F\x3A\x0C\x1F\x58\x02"
         "HI\x1F\x3A");
    EXPECT_EQ(Macro(), "\x0C\x1F\x58\x02"
                       "HI");
    // Still the starting level: the brightness command inside the definition was stored and not
    // carried out.
    EXPECT_EQ(pd.GetProperties().m_nBrightness, 255);
    EXPECT_EQ(Row(0), kEmpty);
}

TEST_F(EpsonMacro, ReplayPacesCharactersAndRepeats) {
    Send("\x1F\x3A"
         "ABC\x1F\x3A");
    std::vector<long long> seen(6, -1);
    // Taken before the command is sent, so a measured time can only be longer than the real delay,
    // never shorter. The lower bounds rely on this.
    const auto start = Clock::now();
    Send(std::string("\x1F\x5E\x32\x00", 4));
    ASSERT_TRUE(pd.MacroThread().IsRunning());
    ASSERT_TRUE(WaitFor([&] {
        // Notes when each cell is first seen filled; -1 means not yet. Several cells may fill
        // between two polls, so all six are looked at each time.
        for (int i = 0; i < 6; ++i) {
            if (seen[static_cast<std::size_t>(i)] < 0 && !Cell(i).empty())
                seen[static_cast<std::size_t>(i)] = MsSince(start);
        }
        return seen[5] >= 0;
    }));
    EXPECT_EQ(Row(0).substr(0, 6), "ABCABC");
    // 50 ms before the first pass and after each character; a pass ends with
    // the delay after its last character and the pause before the next. A
    // character never shows early; a busy machine may show it late, so the
    // upper bound only tells paced (about 50 ms) from ten times slower.
    const long long expected[] = {50, 100, 150, 250, 300, 350};
    for (int i = 0; i < 6; ++i) {
        // The 1 allows for MsSince cutting off fractions of a millisecond.
        EXPECT_GE(seen[static_cast<std::size_t>(i)], expected[i] - 1) << "cell " << i;
        EXPECT_LE(seen[static_cast<std::size_t>(i)], expected[i] + 2000) << "cell " << i;
    }
}

TEST_F(EpsonMacro, LiveInputStopsReplayBeforeItShows) {
    Send("\x1F\x3A"
         "ABC\x1F\x3A");
    Send(std::string("\x1F\x5E\x64\x00", 4));
    ASSERT_TRUE(WaitFor([&] { return !Cell(0).empty(); }));
    Send("Z");
    EXPECT_FALSE(pd.MacroThread().IsRunning());
    // The replayed prefix, then the live byte at the cursor, then nothing.
    const std::string row = Row(0);
    // How many characters were replayed before the Z depends on timing, so the test finds the Z
    // and checks around it. With one replayed character the row is "AZ" and 20 - 1 - 1 = 18 dots.
    const auto z = row.find('Z');
    ASSERT_NE(z, std::string::npos) << row;
    ASSERT_GE(z, 1u) << row;
    const std::string replayed = "ABCABCABCABCABCABCAB";
    EXPECT_EQ(row.substr(0, z), replayed.substr(0, z));
    EXPECT_EQ(row.substr(z + 1), std::string(20 - z - 1, '.'));
    EXPECT_EQ(pd.GetCursorIndex(), static_cast<int>(z) + 1);
    EXPECT_EQ(Row(1), kEmpty);
}

TEST_F(EpsonMacro, DefinitionThatDoesNotFitIsShown) {
    std::string text;
    for (int i = 0; i < 85; ++i)
        text += static_cast<char>('A' + i % 26);
    // The 85 characters are more than a macro holds. Recording ends, nothing is kept, and the
    // whole text is shown as if it had been sent without the definition.
    Send("\x1F\x3A" + text);
    EXPECT_FALSE(pd.IsRecording());
    EXPECT_EQ(pd.GetMacroLength(), 0);
    std::string expected(40, '?');
    // 85 characters wrap twice over 40 cells: the last five, text[80] to text[84], end in cells 0
    // to 4, and the cursor stands at 5.
    for (int i = 0; i < 85; ++i)
        expected[static_cast<std::size_t>(i % 40)] = text[static_cast<std::size_t>(i)];
    EXPECT_EQ(Row(0) + Row(1), expected);
    EXPECT_EQ(pd.GetCursorIndex(), 5);
}

TEST_F(EpsonMacro, UnitThatDoesNotFitEndsRecordingAndRuns) {
    // 78 characters fit, but the three-byte command would make 81. What was stored stays as the
    // macro, and the command is carried out at once instead of being cut: brightness 40 percent.
    Send("\x1F\x3A" + std::string(78, 'x') + "\x1F\x58\x02");
    EXPECT_FALSE(pd.IsRecording());
    EXPECT_EQ(Macro(), std::string(78, 'x'));
    EXPECT_EQ(pd.GetProperties().GetBrightnessPercent(), 40);
    EXPECT_EQ(Row(0), kEmpty);
}

TEST_F(EpsonMacro, ClearAndWriteRepeatsUntilLiveInput) {
    Send(std::string("\x1F\x3A\x0C"
                     "HELLO\x1F\x5E\x0A\x00",
                     12));
    // The run command closes the definition itself, without a second \x1F\x3A, and is not stored.
    EXPECT_FALSE(pd.IsRecording());
    ASSERT_TRUE(WaitFor([&] { return Cell(4) == "O"; }));
    EXPECT_EQ(Row(0), "HELLO" + std::string(15, '.'));
    // The next pass clears the window and writes the word again.
    ASSERT_TRUE(WaitFor([&] { return Cell(4).empty(); }));
    ASSERT_TRUE(WaitFor([&] { return Cell(4) == "O"; }));
    EXPECT_TRUE(pd.MacroThread().IsRunning());
    // Live input ends the replay before it is carried out, so the cursor is home afterwards and no
    // replayed character moves it on.
    Send("\x0B");
    EXPECT_FALSE(pd.MacroThread().IsRunning());
    EXPECT_EQ(pd.GetCursorIndex(), 0);
    EXPECT_EQ(Row(1), kEmpty);
}

TEST_F(EpsonMacro, RunWithZeroReplaysNothing) {
    Send(std::string("\x1F\x3A"
                     "ABC\x1F\x5E\x00\x00",
                     9));
    EXPECT_FALSE(pd.IsRecording());
    EXPECT_FALSE(pd.MacroThread().IsRunning());
    // Zero closes the definition too and keeps it, so the macro can be replayed below without
    // being recorded again.
    EXPECT_EQ(Macro(), "ABC");
    EXPECT_EQ(Row(0), kEmpty);

    // It also stops a running replay.
    Send(std::string("\x1F\x5E\x05\x00", 4));
    ASSERT_TRUE(WaitFor([&] { return !Cell(0).empty(); }));
    Send(std::string("\x1F\x5E\x00\x00", 4));
    EXPECT_FALSE(pd.MacroThread().IsRunning());
}

TEST_F(EpsonMacro, InitialiseInsideMacroEndsReplayAfterIt) {
    Send("\x1F\x3A"
         "A\x1F\x58\x01\x1B\x40"
         "B\x1F\x3A");
    // One byte for A, three for brightness, two for initialise and one for B. Initialise is stored
    // here like any other command.
    EXPECT_EQ(pd.GetMacroLength(), 7);
    Send(std::string("\x1F\x5E\x01\x00", 4));
    ASSERT_TRUE(WaitFor([&] { return !pd.MacroThread().IsRunning(); }));
    pd.MacroThread().Stop(); // waits for the worker to finish, as live input would
    // The initialise command erased the macro it was replayed from, so the B after it is not
    // shown, and brightness is the initial 100 instead of the macro's level.
    EXPECT_EQ(pd.GetMacroLength(), 0);
    EXPECT_EQ(pd.GetProperties().m_nBrightness, 100);
    EXPECT_EQ(Row(0), kEmpty);
    EXPECT_EQ(pd.GetCursorIndex(), 0);
}

TEST_F(EpsonMacro, DisplayLockIsFreeWhileReplayPauses) {
    Send("\x1F\x3A"
         "AB\x1F\x3A");
    Send(std::string("\x1F\x5E\xC8\x00", 4)); // 200 ms
    ASSERT_TRUE(WaitFor([&] { return !Cell(0).empty(); }));
    bool taken = false;
    // A hundred tries a millisecond apart take about half of the 200 ms pause. A lock held through
    // the pause would thus normally fail all of them, while one held just for writing a character
    // is soon free.
    for (int i = 0; i < 100 && !taken; ++i) {
        std::unique_lock lock(pd.GetProperties().m_lock, std::try_to_lock);
        taken = lock.owns_lock();
        if (!taken)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(taken);
    EXPECT_TRUE(pd.MacroThread().IsRunning());
}

TEST(EpsonMacroLifetime, DestructionStopsReplay) {
    CDisplaySurface surface;
    // Held by pointer so that its destruction can be timed, while the surface it points to still
    // exists.
    auto pd = std::make_unique<CEpson>();
    pd->SetRows(2);
    pd->SetColumns(20);
    surface.SetPD(pd.get());
    surface.Resize(466, 110);
    pd->SetDisplayWindow(&surface);
    ASSERT_TRUE(pd->LayoutCells(true, true));
    const std::string bytes("\x1F\x3A"
                            "ABC\x1F\x5E\xFF\x00",
                            9);
    pd->ProcessInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), 9);
    // Waits for the first character so that the worker is certainly in the middle of a replay when
    // the emulation goes.
    ASSERT_TRUE(WaitFor([&] { return !pd->GetCellText(0).isEmpty(); }));
    // Unstopped, the endless replay would keep the destructor waiting for good.
    const auto start = Clock::now();
    pd.reset();
    EXPECT_LT(MsSince(start), 5000);
}

} // namespace
