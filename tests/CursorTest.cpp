/*
 * Checks the cursor bar, the strip painted in the gap below the cell at the cursor index: its
 * height, place and colour, and when it is erased. The bare geometry is tested through static
 * calls, the rest on a laid-out display. There a call on the model moves or switches the bar and
 * leaves damage on the surface, PaintPending paints it, and the tests read the pixels back.
 */
#include "CDisplaySurface.h"
#include "CPD.h"
#include "CPdCursor.h"
#include "ColorRef.h"

#include <QImage>

#include <gtest/gtest.h>

#include <set>

namespace {

// The expected heights are half the gap rounded up, held between 1 and 5: gap 7 gives 4, gap 20
// gives 5, and a gap of 0 or -3 still gives 1.
struct GapCase {
    int gap;
    int height;
};

class CursorBar : public ::testing::TestWithParam<GapCase> {};

TEST_P(CursorBar, HeightFollowsTheRowGap) {
    const auto& c = GetParam();
    EXPECT_EQ(CPdCursor::BarHeight(c.gap), c.height);
    EXPECT_EQ(CPdCursor::BarRect({10, 20, 30, 60}, c.gap), (Rect{10, 60, 30, 60 + c.height}));
}

INSTANTIATE_TEST_SUITE_P(CursorGaps, CursorBar,
                         ::testing::Values(GapCase{-3, 1}, GapCase{0, 1}, GapCase{1, 1},
                                           GapCase{2, 1}, GapCase{3, 2}, GapCase{7, 4},
                                           GapCase{8, 4}, GapCase{9, 5}, GapCase{10, 5},
                                           GapCase{20, 5}));

// Three different colours, so that a pixel alone tells which of them was painted there.
const QColor kDisplayBack(0, 0, 90);
const QColor kCellBack(20, 20, 20);
const QColor kText(200, 250, 100);

// A 2 x 20 display in a 466 x 110 area, painted at once when asked.
class CursorModel : public ::testing::Test {
protected:
    void SetUp() override {
        pd.SetRows(2);
        pd.SetColumns(20);
        pd.SetDisplayBackColor(RefFromColor(kDisplayBack));
        pd.SetFontBackColor(RefFromColor(kCellBack));
        pd.SetFontColor(RefFromColor(kText));
        surface.SetPD(&pd);
        surface.Resize(466, 110);
        pd.SetDisplayWindow(&surface);
        ASSERT_TRUE(pd.LayoutCells(true, true));
        surface.PaintPending();
    }

    // Right and bottom are exclusive. Comparing the result with a single colour demands that
    // colour in the whole area, and an empty rectangle fails because it gives an empty set.
    std::set<QRgb> ColoursIn(const Rect& r) const {
        std::set<QRgb> colours;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                colours.insert(surface.Image().pixel(x, y));
        return colours;
    }

    static std::set<QRgb> Only(const QColor& c) { return {c.rgb()}; }

    CPD pd;
    CDisplaySurface surface;
};

class CursorGap : public CursorModel, public ::testing::WithParamInterface<GapCase> {};

TEST_P(CursorGap, BarLiesUnderTheCursorCell) {
    const auto& c = GetParam();
    // The gap changes without a new layout, so the cells stay where they are. Cell 23 is column 3
    // of the lower row.
    pd.GetProperties().m_nVertGap = c.gap;
    ASSERT_TRUE(pd.SetCursorIndex(23));
    const Rect cell = pd.GetCellRect(23);
    EXPECT_EQ(pd.Cursor().GetRect(),
              (Rect{cell.left, cell.bottom, cell.right, cell.bottom + c.height}));
}

INSTANTIATE_TEST_SUITE_P(CursorGaps, CursorGap,
                         ::testing::Values(GapCase{0, 1}, GapCase{1, 1}, GapCase{7, 4},
                                           GapCase{20, 5}));

TEST_F(CursorModel, IndexOutsideTheCellsKeepsTheBar) {
    ASSERT_TRUE(pd.SetCursorIndex(5));
    const Rect before = pd.Cursor().GetRect();
    ASSERT_FALSE(before.IsEmpty());
    for (int index : {-1, 40, 1000}) {
        // Set straight in the properties, since pd.SetCursorIndex refuses such values. 40 is the
        // first index past the 2 x 20 cells.
        pd.GetProperties().SetCursorIndex(index);
        pd.Cursor().UpdatePosition();
        EXPECT_EQ(pd.Cursor().GetRect(), before) << index;
    }
}

TEST_F(CursorModel, MovingErasesTheOldBarAndDrawsTheNew) {
    ASSERT_TRUE(pd.Cursor().IsShown());
    ASSERT_TRUE(pd.SetCursorIndex(0));
    surface.PaintPending();
    const Rect first = pd.Cursor().GetRect();
    EXPECT_EQ(ColoursIn(first), Only(kText));

    ASSERT_TRUE(pd.SetCursorIndex(21));
    EXPECT_TRUE(surface.HasPendingDamage());
    surface.PaintPending();
    const Rect second = pd.Cursor().GetRect();
    EXPECT_NE(second, first);
    // The bar lay in the gap between the rows, so erasing it brings back the display's colour, not
    // the cells'.
    EXPECT_EQ(ColoursIn(first), Only(kDisplayBack));
    EXPECT_EQ(ColoursIn(second), Only(kText));
}

TEST_F(CursorModel, SwitchingOffErasesAndOnDrawsAgain) {
    ASSERT_TRUE(pd.SetCursorIndex(3));
    surface.PaintPending();
    const Rect bar = pd.Cursor().GetRect();

    EXPECT_TRUE(pd.Cursor().Show(false));
    EXPECT_FALSE(pd.Cursor().IsShown());
    EXPECT_TRUE(surface.HasPendingDamage());
    surface.PaintPending();
    EXPECT_EQ(ColoursIn(bar), Only(kDisplayBack));

    pd.Redraw();
    surface.PaintPending();
    EXPECT_EQ(ColoursIn(bar), Only(kDisplayBack)) << "a full repaint leaves a hidden bar out";

    // Switching on places the bar at the current index first.
    pd.GetProperties().SetCursorIndex(30);
    EXPECT_TRUE(pd.Cursor().Show(true));
    surface.PaintPending();
    // The index went from 3 to 30 while the bar was off, so the old place must stay erased.
    EXPECT_EQ(ColoursIn(bar), Only(kDisplayBack));
    EXPECT_EQ(pd.Cursor().GetRect(), CPdCursor::BarRect(pd.GetCellRect(30), pd.GetVertGap()));
    EXPECT_EQ(ColoursIn(pd.Cursor().GetRect()), Only(kText));
}

TEST_F(CursorModel, BarTakesTheDimmedTextColour) {
    pd.SetFontColor(RefFromColor(Qt::white));
    pd.SetBrightness(64);
    ASSERT_TRUE(pd.SetCursorIndex(1));
    surface.PaintPending();
    // White at brightness 64 is painted at two fifths: 255 * 0.4 = 102.
    EXPECT_EQ(ColoursIn(pd.Cursor().GetRect()), Only(QColor(102, 102, 102)));
}

TEST(CursorAlone, WorksWithoutModelOrWindow) {
    CPdCursor cursor;
    EXPECT_FALSE(cursor.IsShown());
    EXPECT_TRUE(cursor.Show(true));
    EXPECT_TRUE(cursor.IsShown());
    cursor.UpdatePosition();
    EXPECT_EQ(cursor.GetRect(), Rect{});

    CPD pd; // no display window: changes paint nothing and must not fail
    pd.GetProperties().m_nVertGap = 3;
    cursor.SetPD(&pd);
    EXPECT_TRUE(cursor.Show(false));
    EXPECT_TRUE(cursor.Show(true));
    // The model has no cells, so the bar stays empty although a gap of 3 would make it 2 high.
    EXPECT_EQ(cursor.GetRect(), Rect{});
}

} // namespace
