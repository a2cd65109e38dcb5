/*
 * Checks the display's cell model: where text lands in the different write modes, how the cursor
 * moves, how an area is divided into cells, and what reaches the pixels. The fixture ties a model
 * to a surface of fixed size and lays out the cells; tests then change the model and compare its
 * texts and cursor index. Where the picture matters, a change leaves damage on the surface,
 * PaintPending turns it into pixels, and the test reads the image or the region given to the
 * presenter. In expected grids a dot is a cell without text, a space one that was blanked.
 */
#include "CDisplaySurface.h"
#include "CPD.h"
#include "ColorRef.h"
#include "ReplayGrid.h"

#include <QRegion>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A 2 x 20 display laid out in a 466 x 110 area, as a window would show it.
class DisplayModel : public ::testing::Test {
protected:
    void SetUp() override { Build(2, 20); }

    // The model needs its window, and the surface its size, before LayoutCells: without a window
    // the layout is refused.
    void Build(int rows, int columns) {
        pd.SetRows(rows);
        pd.SetColumns(columns);
        surface.SetPD(&pd);
        surface.Resize(466, 110);
        pd.SetDisplayWindow(&surface);
        ASSERT_TRUE(pd.LayoutCells(true, true));
    }

    std::vector<std::string> Grid() { return GridOf(pd); }

    void Write(const std::string& text) {
        QStringList cells;
        for (char ch : text)
            cells << QString(QChar(ch));
        pd.WriteLines(cells, static_cast<int>(cells.size()));
    }

    CPD pd;
    CDisplaySurface surface;
};

// 52 different characters, more than the 40 cells, so a grid shows exactly which part of a text
// ended up where.
const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const std::string kEmptyRow(20, '.');
const std::string kBlankRow(20, ' ');

// Mode 0 scrolls up once the last cell is filled, mode 1 wraps to the first cell and overwrites,
// and mode 2 writes nothing and leaves the cursor alone.
struct WriteCase {
    const char* name;
    int mode;
    int cursor;
    std::string text;
    std::vector<std::string> grid;
    int cursorAfter;
};

class DisplayWrites : public DisplayModel, public ::testing::WithParamInterface<WriteCase> {};

// With 45 characters in mode 0, the 40th fills cell 39 and scrolls: the second 20 move to the
// upper row, the lower row becomes spaces and the cursor goes to 20. The last five then fill cells
// 20 to 24, leaving it at 25. In mode 1 they land on cells 0 to 4 instead, leaving it at 5.
TEST_P(DisplayWrites, Replay) {
    const auto& c = GetParam();
    pd.SetWriteMode(c.mode);
    ASSERT_TRUE(pd.SetCursorIndex(c.cursor));
    Write(c.text);
    EXPECT_EQ(Grid(), c.grid);
    EXPECT_EQ(pd.GetCursorIndex(), c.cursorAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayWrites,
    ::testing::Values(
        WriteCase{"ScrollShort", 0, 0, "HELLO", {"HELLO" + std::string(15, '.'), kEmptyRow}, 5},
        WriteCase{"ScrollFortyScrollsAtLastCell",
                  0,
                  0,
                  kAlphabet.substr(0, 40),
                  {kAlphabet.substr(20, 20), kBlankRow},
                  20},
        WriteCase{"ScrollFortyFive",
                  0,
                  0,
                  kAlphabet.substr(0, 45),
                  {kAlphabet.substr(20, 20), kAlphabet.substr(40, 5) + std::string(15, ' ')},
                  25},
        WriteCase{"OverwriteForty",
                  1,
                  0,
                  kAlphabet.substr(0, 40),
                  {kAlphabet.substr(0, 20), kAlphabet.substr(20, 20)},
                  0},
        WriteCase{"OverwriteFortyFiveWraps",
                  1,
                  0,
                  kAlphabet.substr(0, 45),
                  {kAlphabet.substr(40, 5) + kAlphabet.substr(5, 15), kAlphabet.substr(20, 20)},
                  5},
        WriteCase{
            "ScrollThreeAtSeventeen", 0, 17, "XYZ", {std::string(17, '.') + "XYZ", kEmptyRow}, 20},
        WriteCase{"OverwriteThreeAtSeventeen",
                  1,
                  17,
                  "XYZ",
                  {std::string(17, '.') + "XYZ", kEmptyRow},
                  20},
        WriteCase{"HorizontalModeWritesNothing", 2, 3, "XYZ", {kEmptyRow, kEmptyRow}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayModel, CursorIndexOutsideGridIsRefused) {
    ASSERT_TRUE(pd.SetCursorIndex(7));
    EXPECT_FALSE(pd.SetCursorIndex(40));
    EXPECT_FALSE(pd.SetCursorIndex(-1));
    EXPECT_EQ(pd.GetCursorIndex(), 7);
}

TEST_F(DisplayModel, BackSpaceFromFirstCellBlanksLastCell) {
    // Stops one short of the end, so nothing scrolls and cell 39 has no text yet. The space found
    // there later must come from BackSpace, which wraps from 0 to 39 and blanks the cell it
    // reaches.
    Write(kAlphabet.substr(0, 39));
    pd.SetCursorIndex(0);
    pd.BackSpace();
    EXPECT_EQ(pd.GetCellText(39), " ");
    EXPECT_EQ(pd.GetCursorIndex(), 39);
}

struct MoveCase {
    const char* name;
    int mode;
    int cursor;
    bool lineFeed; // else cursor right
    int cursorAfter;
    bool scrolled;
};

class CursorMoves : public DisplayModel, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(CursorMoves, Replay) {
    const auto& c = GetParam();
    pd.SetWriteMode(1);
    // Filled in mode 1, since in mode 0 the 40th character would scroll the text before the move
    // under test.
    Write(kAlphabet.substr(0, 40));
    pd.SetWriteMode(c.mode);
    pd.SetCursorIndex(c.cursor);
    if (c.lineFeed)
        pd.LineFeed();
    else
        pd.CursorRight();
    EXPECT_EQ(pd.GetCursorIndex(), c.cursorAfter);
    const auto grid = Grid();
    // A scroll caused by a cursor move leaves the lower row without text, whereas one caused by
    // writing fills it with spaces.
    if (c.scrolled)
        EXPECT_EQ(grid, (std::vector<std::string>{kAlphabet.substr(20, 20), kEmptyRow}));
    else
        EXPECT_EQ(grid,
                  (std::vector<std::string>{kAlphabet.substr(0, 20), kAlphabet.substr(20, 20)}));
}

// From cell 25 a line feed in mode 0 scrolls and stays at 25, while in mode 1 it goes to 5, the
// same column of the upper row. Moving right from 39 gives 20 after a scroll or 0 after a wrap.
INSTANTIATE_TEST_SUITE_P(Cases, CursorMoves,
                         ::testing::Values(MoveCase{"RightInside", 0, 38, false, 39, false},
                                           MoveCase{"RightScrolls", 0, 39, false, 20, true},
                                           MoveCase{"RightWraps", 1, 39, false, 0, false},
                                           MoveCase{"LineFeedDown", 0, 5, true, 25, false},
                                           MoveCase{"LineFeedScrolls", 0, 25, true, 25, true},
                                           MoveCase{"LineFeedWrapsUp", 1, 25, true, 5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayModel, CarriageReturnGoesToRowStart) {
    pd.SetCursorIndex(27);
    pd.CarriageReturn();
    EXPECT_EQ(pd.GetCursorIndex(), 20);
}

TEST_F(DisplayModel, BannerIsCentredAndLeavesLastCell) {
    pd.ShowBanner();
    // Ten characters leave 5 spaces on either side, eight leave 6. All 40 cells are filled, yet
    // nothing scrolls and the cursor rests on the last cell.
    EXPECT_EQ(Grid(), (std::vector<std::string>{"     VNT Tavero     ", "      Ver: 1.1      "}));
    EXPECT_EQ(pd.GetCursorIndex(), 39);
}

TEST_F(DisplayModel, ClearDisplayBlanksAndHomes) {
    Write("HELLO");
    // Hidden first, so that the last check proves ClearDisplay shows the cursor again.
    pd.SetCursorVisible(false);
    pd.ClearDisplay();
    EXPECT_EQ(Grid(), (std::vector<std::string>{kBlankRow, kBlankRow}));
    EXPECT_EQ(pd.GetCursorIndex(), 0);
    EXPECT_TRUE(pd.IsCursorShown());
}

TEST_F(DisplayModel, LayoutOfTheReferenceArea) {
    EXPECT_EQ(pd.GetProperties().m_nHorzGap, 3);
    EXPECT_EQ(pd.GetProperties().m_nVertGap, 10);
    // Columns repeat every 20 + 3 = 23 pixels, so cell 19 starts at 4 + 19 * 23 = 441. Cells and
    // gaps use 457 of the 466 pixels, leaving margins of 4 and 5. Vertically 10 + 40 + 10 + 40 +
    // 10 fills the 110.
    EXPECT_EQ(pd.GetCellRect(0), (Rect{4, 10, 24, 50}));
    EXPECT_EQ(pd.GetCellRect(19), (Rect{441, 10, 461, 50}));
    EXPECT_EQ(pd.GetCellRect(20), (Rect{4, 60, 24, 100}));
    EXPECT_EQ(pd.GetCellRect(40), Rect{});
}

TEST_F(DisplayModel, RelayoutKeepsTextsByIndex) {
    Write(kAlphabet.substr(0, 39));
    // Four rows of the same width make 80 cells. Texts keep their index, so the old rows stay in
    // place and the new ones have no text.
    pd.SetRows(4);
    ASSERT_TRUE(pd.LayoutCells(true, true));
    ASSERT_EQ(pd.GetLastCellIndex(), 79);
    const auto grid = Grid();
    EXPECT_EQ(grid[0], kAlphabet.substr(0, 20));
    EXPECT_EQ(grid[1], kAlphabet.substr(20, 19) + ".");
    EXPECT_EQ(grid[2], kEmptyRow);
    EXPECT_EQ(grid[3], kEmptyRow);
}

TEST_F(DisplayModel, NoRowsMeansNoCellsAndNoWrites) {
    pd.SetRows(0);
    ASSERT_TRUE(pd.LayoutCells(true, true));
    EXPECT_EQ(pd.GetLastCellIndex(), -1);
    EXPECT_FALSE(pd.SetCursorIndex(0));
    // With no cells there is nowhere to write or move to, so these calls must leave the model as
    // it is.
    Write("ABC");
    pd.CursorRight();
    pd.LineFeed();
    pd.BackSpace();
    EXPECT_EQ(pd.GetLastCellIndex(), -1);
}

TEST_F(DisplayModel, TooSmallAreaKeepsCells) {
    // 6 pixels cannot hold 20 columns; the layout is refused and the earlier 40 cells remain.
    surface.Resize(6, 200);
    EXPECT_FALSE(pd.LayoutCells(true, true));
    EXPECT_EQ(pd.GetLastCellIndex(), 39);
}

TEST_F(DisplayModel, ProcessTextStripsControlsAndTakesLongRuns) {
    std::vector<std::uint8_t> bytes = {'A', 0x07, 'B', 0x9C};
    pd.ProcessText(bytes.data(), int(bytes.size()), 437);
    // The control byte 0x07 takes no cell, so four bytes fill three cells. 0x9C is the pound sign
    // in code page 437.
    EXPECT_EQ(pd.GetCellText(0), "A");
    EXPECT_EQ(pd.GetCellText(1), "B");
    EXPECT_EQ(pd.GetCellText(2), QString(QChar(0x00A3)));
    EXPECT_EQ(pd.GetCursorIndex(), 3);

    // Longer than any scratch area: all of it is written, the last text wins.
    pd.SetWriteMode(1);
    pd.SetCursorIndex(0);
    std::vector<std::uint8_t> run(3000, 'x');
    run.back() = 'Z';
    pd.ProcessText(run.data(), int(run.size()), 437);
    // 3000 characters are 75 full passes over 40 cells, so the cursor is back at 0 and the final Z
    // is in cell 2999 % 40 = 39.
    EXPECT_EQ(pd.GetCursorIndex(), 3000 % 40);
    EXPECT_EQ(pd.GetCellText((3000 - 1) % 40), "Z");
}

TEST(DisplayModelText, CenterText) {
    struct Case {
        QString text;
        int width;
        QString expected;
    } cases[] = {
        {"VNT Tavero", 20, "     VNT Tavero     "},
        {"ABC", 6, " ABC  "},
        {"ABCDEFGH", 4, "CDEF"},
        {"", 3, "   "},
        {"AB", 0, ""},
    };
    // An odd spare space goes to the right: ABC in 6 has 3 to spare, 1 before and 2 after. A text
    // too long loses the same at both ends, as 8 characters in 4 lose 2 and 2.
    for (const auto& c : cases)
        EXPECT_EQ(CPD::CenterText(c.text, c.width), c.expected) << c.text.toStdString();
}

TEST_F(DisplayModel, TouchedMarqueeRows) {
    struct Case {
        int mode, first, count;
        bool upper, lower;
    } cases[] = {
        {0, 0, 5, true, false},  {0, 15, 10, true, true}, {0, 25, 5, false, true},
        {0, 35, 5, true, true},  {1, 35, 5, false, true}, {1, 35, 10, true, true},
        {1, 0, 5, true, false},  {1, 35, 30, true, true}, {1, 0, 80, true, true},
        {2, 0, 5, false, false},
    };
    // In mode 0 a run that reaches cell 39 touches both rows because it scrolls, as 5 cells from
    // 35 do. In mode 1 the same run stays in the lower row, and 10 cells from 35 wrap into the
    // upper one.
    for (const auto& c : cases) {
        pd.SetWriteMode(c.mode);
        const auto rows = pd.GetTouchedMarqueeRows(c.first, c.count);
        EXPECT_EQ(rows.upper, c.upper) << c.mode << " " << c.first << " " << c.count;
        EXPECT_EQ(rows.lower, c.lower) << c.mode << " " << c.first << " " << c.count;
    }
}

TEST_F(DisplayModel, WithoutWindowNothingIsWritten) {
    CPD detached;
    detached.SetRows(2);
    detached.SetColumns(20);
    EXPECT_FALSE(detached.LayoutCells(true, true));
    EXPECT_EQ(detached.Redraw(), 0);
    QStringList cells{"A"};
    EXPECT_FALSE(detached.DrawLines(0, cells, 1, true));
}

TEST_F(DisplayModel, FrameShowsTextInDimmedColour) {
    pd.SetFontColor(0x00FFFFFF);
    pd.SetFontBackColor(0x00000000);
    pd.SetDisplayBackColor(0x00000000);
    pd.SetBrightness(32);
    Write("W");
    ASSERT_TRUE(surface.PaintPending());
    const QImage& image = surface.Image();
    const Rect cell = pd.GetCellRect(0);
    bool dimmed = false;
    bool brighter = false;
    for (int y = cell.top; y < cell.bottom; ++y) {
        for (int x = cell.left; x < cell.right; ++x) {
            const QColor px = image.pixelColor(x, y);
            // White at brightness 32 is painted at one fifth: 255 * 0.2 = 51. Glyph edges may
            // blend to darker values, so one exact pixel is enough, but none may be brighter.
            dimmed = dimmed || (px.red() == 51 && px.green() == 51 && px.blue() == 51);
            brighter = brighter || px.red() > 51;
        }
    }
    EXPECT_TRUE(dimmed);
    EXPECT_FALSE(brighter);
    // Nothing pending after the frame; an untouched cell stays background.
    EXPECT_FALSE(surface.HasPendingDamage());
    const Rect other = pd.GetCellRect(5);
    EXPECT_EQ(image.pixelColor(other.left + 5, other.top + 5), QColor(0, 0, 0));
}

// ---- frames cost what they change ----

// One entry per character, a surrogate pair kept together.
QStringList CharactersOf(const QString& text) {
    QStringList cells;
    for (qsizetype i = 0; i < text.size();) {
        // The bound check keeps a high surrogate at the very end as an entry of its own instead of
        // reading past the text.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        cells << text.mid(i, length);
        i += length;
    }
    return cells;
}

// The frames of a character marquee: the text slides in from the right edge
// of a line of width columns and out at the left.
std::vector<QStringList> MarqueeFrames(const QString& text, int columns) {
    const QStringList chars = CharactersOf(text);
    QStringList padded(columns, QStringLiteral(" "));
    padded << chars << QStringList(columns, QStringLiteral(" "));
    std::vector<QStringList> frames;
    // Starting at 1 skips the all-blank window, which the caller has already drawn. Seven
    // characters in 10 columns pad to 27 entries, so start runs from 1 to 17, and the last window
    // is blank again.
    for (qsizetype start = 1; start + columns <= padded.size(); ++start)
        frames.push_back(padded.mid(start, columns));
    return frames;
}

QRect ToQRect(const Rect& r) {
    // Rect's right and bottom are exclusive, so the size is passed; a QRect made from two corner
    // points would include the second one.
    return QRect(r.left, r.top, r.Width(), r.Height());
}

TEST(DisplayFrames, OnlyChangedCellsArePaintedAndTheyLookAsAFullRepaint) {
    const struct {
        const char* name;
        QString text;
        bool hidden; // in the hidden phase of blinking
    } cases[] = {
        {"text through padding", QStringLiteral("WELCOME"), false},
        {"repeated letters keep their cells", QStringLiteral("AAB  BBA"), false},
        {"every cell changes", QStringLiteral("ABABABABABABAB"), false},
        {"characters of two code units", QString::fromUtf8("\xE2\x82\xAC\xF0\x9F\x98\x80X"), false},
        {"hidden while blinking", QStringLiteral("WELCOME"), true},
    };
    constexpr int kColumns = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPD pd;
        pd.SetRows(2);
        pd.SetColumns(kColumns);
        CDisplaySurface surface;
        surface.SetPD(&pd);
        surface.Resize(466, 110);
        pd.SetDisplayWindow(&surface);
        ASSERT_TRUE(pd.LayoutCells(true, true));
        // A visible bar could add its own area to the presented region.
        pd.SetCursorVisible(false);
        if (c.hidden)
            pd.SetBlinkPhase(true);
        QRegion presented;
        surface.SetPresenter([&presented](const QRegion& region) { presented += region; });
        QStringList before(kColumns, QStringLiteral(" "));
        // Puts spaces in the row so that it matches before, and the paint that follows uses up the
        // layout's damage. Otherwise the first frame could present more than its own changes.
        pd.DrawLines(0, before, kColumns, false);
        surface.PaintPending();
        int changedCells = 0;
        for (const QStringList& frame : MarqueeFrames(c.text, kColumns)) {
            QRegion expected;
            for (int i = 0; i < kColumns; ++i) {
                // A cell that gets the same character again, as when one A follows another, must
                // not be presented.
                if (frame[i] != before[i]) {
                    expected += ToQRect(pd.GetCellRect(i));
                    ++changedCells;
                }
            }
            // The presenter adds regions up, and the full repaint of the previous round is among
            // them.
            presented = QRegion();
            pd.DrawLines(0, frame, kColumns, false);
            surface.PaintPending();
            EXPECT_EQ(presented, expected) << frame.join("|").toStdString();
            // What the frame left in the back buffer is what painting
            // everything afresh gives.
            const QImage incremental = surface.Image().copy();
            // Repaints the whole display into the surface's image, which is why the frame's
            // picture was copied first.
            ASSERT_EQ(pd.Redraw(), 1);
            surface.PaintPending();
            EXPECT_EQ(surface.Image(), incremental) << frame.join("|").toStdString();
            before = frame;
        }
        // Without a changed cell the comparisons above would have proved nothing.
        EXPECT_GT(changedCells, 0);
    }
}

} // namespace
