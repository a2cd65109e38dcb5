/*
 * Checks how screen areas are worked out, with plain numbers and no real window or monitor. The
 * tests follow the order in which the results depend on each other: CMonitorList picks a monitor
 * rectangle, PlaceOnMonitor puts a window inside such a rectangle, and ComputeLayout splits a
 * client area into header, display and footer. Rectangles are given as left, top, right, bottom,
 * so {1920, 0, 2720, 600} is 800 wide and 600 high. The tests share nothing but the constant
 * primary monitor.
 */
#include "CMonitorList.h"
#include "CPDProperties.h"
#include "WindowLayout.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

const Rect kPrimary{0, 0, 1920, 1080};

// The order ignores case. By character code the lower-case "display2" would come after "DISPLAY3",
// yet it is expected first, although it was also added last. The primary is left out of the names.
TEST(MonitorChoice, FirstSecondaryInNameOrder) {
    CMonitorList monitors;
    monitors.AddMonitor("\\\\.\\DISPLAY1", kPrimary, true);
    monitors.AddMonitor("\\\\.\\DISPLAY3", {1920, 0, 3840, 1080}, false);
    monitors.AddMonitor("\\\\.\\display2", {3840, 0, 5760, 1080}, false);
    EXPECT_EQ(monitors.GetMonitorRect(2), (Rect{3840, 0, 5760, 1080}));
    EXPECT_EQ(monitors.GetNames(), (QStringList{"\\\\.\\display2", "\\\\.\\DISPLAY3"}));
}

// Z is 4640 - 3840 = 800 wide and 480 or 600 high. By name A would be chosen, so the size has to
// be looked at before the name order.
TEST(MonitorChoice, PoleDisplaySizedMonitorWinsWhateverItsName) {
    for (int height : {480, 600}) {
        CMonitorList monitors;
        monitors.AddMonitor("A", {1920, 0, 3840, 1080}, false);
        monitors.AddMonitor("Z", {3840, 0, 4640, height}, false);
        monitors.AddMonitor("P", kPrimary, true);
        EXPECT_EQ(monitors.GetMonitorRect(2), (Rect{3840, 0, 4640, height})) << height;
    }
}

// At 2720 - 1920 = 800 by 600 this monitor would win by its size, so it has to be ruled out by its
// name before sizes are compared.
TEST(MonitorChoice, VirtualDisplayIsNeverUsed) {
    CMonitorList monitors;
    monitors.AddMonitor("P", kPrimary, true);
    monitors.AddMonitor("\\\\.\\DISPLAYV1", {1920, 0, 2720, 600}, false);
    EXPECT_EQ(monitors.GetMonitorRect(2), kPrimary);
    EXPECT_TRUE(monitors.GetNames().isEmpty());
}

TEST(MonitorChoice, NoSecondaryMeansPrimary) {
    CMonitorList monitors;
    monitors.AddMonitor("eDP-1", kPrimary, true);
    EXPECT_EQ(monitors.GetMonitorRect(2), kPrimary);
}

// A size of -1 means the rest of the monitor after the offset: with x = 100 the width is 800 - 100
// = 700, and the right edge stays at 2720.
TEST(WindowPlacement, OffsetsAndRestOfMonitor) {
    const Rect monitor{1920, 0, 2720, 600};
    EXPECT_EQ(PlaceOnMonitor(monitor, 100, 0, -1, 300), (Rect{2020, 0, 2720, 300}));
    EXPECT_EQ(PlaceOnMonitor(monitor, 0, 0, -1, -1), monitor);
    EXPECT_EQ(PlaceOnMonitor(monitor, 10, 20, 200, 100), (Rect{1930, 20, 2130, 120}));
}

// The placement rule as it stood before it was bounded, in 64 bits so that
// it can be compared where the ints would overflow.
struct Wide {
    std::int64_t left, top, right, bottom;
};
// Widening comes before each sum: x = INT_MIN with width -1 gives 800 + 2147483648, which an int
// cannot hold.
Wide UnboundedPlacement(const Rect& m, int x, int y, int width, int height) {
    const std::int64_t w = width == -1 ? std::int64_t{m.Width()} - x : width;
    const std::int64_t h = height == -1 ? std::int64_t{m.Height()} - y : height;
    return {std::int64_t{m.left} + x, std::int64_t{m.top} + y, std::int64_t{m.left} + x + w,
            std::int64_t{m.top} + y + h};
}

TEST(WindowPlacement, WhatFitsTheMonitorIsKeptAndTheRestIsPulledOntoIt) {
    // The values sit on and beside the extents 800 and 600, around 0 and the special -1, and at
    // the ends of the int range.
    const int values[] = {INT_MIN, -100000, -801, -800, -2,  -1,  0,   1,      2,      299,
                          300,     599,     600,  601,  799, 800, 801, 100000, INT_MAX};
    // A secondary monitor, and one left of and above the primary.
    for (const Rect& monitor : {Rect{1920, 0, 2720, 600}, Rect{-800, -600, 0, 0}}) {
        for (int offset : values) {
            for (int size : values) {
                // Both axes, each against its own extent.
                const Rect placed = PlaceOnMonitor(monitor, offset, offset, size, size);
                const Wide before = UnboundedPlacement(monitor, offset, offset, size, size);
                SCOPED_TRACE(testing::Message() << "offset " << offset << ", size " << size);
                EXPECT_GE(placed.left, monitor.left);
                EXPECT_GE(placed.top, monitor.top);
                EXPECT_LE(placed.right, monitor.right);
                EXPECT_LE(placed.bottom, monitor.bottom);
                EXPECT_LE(placed.left, placed.right);
                EXPECT_LE(placed.top, placed.bottom);
                // An axis that already fits must come back unchanged, and each axis is judged
                // alone. With offset 601 and size -1 on the first monitor, x runs from 2521 to
                // 2720 and is kept, while y would run from 601 to 600 and is only held to the
                // bounds above.
                if (before.left >= monitor.left && before.left <= before.right &&
                    before.right <= monitor.right) {
                    EXPECT_EQ(placed.left, before.left);
                    EXPECT_EQ(placed.right, before.right);
                }
                if (before.top >= monitor.top && before.top <= before.bottom &&
                    before.bottom <= monitor.bottom) {
                    EXPECT_EQ(placed.top, before.top);
                    EXPECT_EQ(placed.bottom, before.bottom);
                }
            }
        }
    }
}

TEST(WindowPlacement, TooLargeIsCutToTheMonitorThenMovedOntoIt) {
    const Rect monitor{1920, 0, 2720, 600};
    // In the sixth case the right edge would be 1920 + 700 + 300 = 3020, so the window moves left
    // by 300 to 2420 and keeps its width. In the seventh the rest is 800 - 900 = -100, which
    // counts as 0, and the empty window ends up on the right edge.
    const struct {
        int x, y, width, height;
        Rect placed;
    } cases[] = {
        {0, 0, 100000, 100000, monitor},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX, monitor},
        {10, 10, INT_MAX, INT_MAX, monitor},
        {-100, -100, -1, -1, monitor},
        {-100, INT_MIN, 300, 300, {1920, 0, 2220, 300}},
        {700, 500, 300, 200, {2420, 400, 2720, 600}},
        {900, 0, -1, -1, {2720, 0, 2720, 600}},
        {0, 0, -5, INT_MIN, {1920, 0, 1920, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaceOnMonitor(monitor, c.x, c.y, c.width, c.height), c.placed)
            << c.x << " " << c.y << " " << c.width << " " << c.height;
}

// The display gets what the other two leave: 600 - 123 - 93 = 384, or all 600 when both are gone.
TEST(WindowLayoutHeights, HeaderDisplayFooter) {
    CPDProperties props; // 2 x 20 by default
    const Rect client{0, 0, 800, 600};
    struct Case {
        bool hideHeader;
        int footerMode;
        int header, display, footer;
    } cases[] = {
        {false, 1, 123, 384, 93},
        {true, 0, 0, 600, 0},
        {false, 0, 123, 477, 0},
        {true, 1, 0, 507, 93},
    };
    for (const auto& c : cases) {
        const WindowLayout layout = ComputeLayout(client, c.hideHeader, c.footerMode, props, 10);
        EXPECT_EQ(layout.header.Height(), c.header) << c.footerMode;
        EXPECT_EQ(layout.display.Height(), c.display) << c.footerMode;
        EXPECT_EQ(layout.footer.Height(), c.footer) << c.footerMode;
        // The bands must adjoin without gap or overlap, which the heights alone would not show.
        EXPECT_EQ(layout.display.top, layout.header.bottom);
        EXPECT_EQ(layout.footer.top, layout.display.bottom);
        EXPECT_EQ(layout.footer.bottom, 600);
    }
}

TEST(WindowLayoutHeights, PictureFooterTakesWhatTheCellsDoNotNeed) {
    CPDProperties props;
    const Rect client{0, 0, 800, 600};
    const WindowLayout layout = ComputeLayout(client, false, 2, props, 10);
    // The display is the smallest band that still gives the same cell height, plus the gap.
    int w = 0, h = 0, hg = 0, vg = 0;
    // The display area as it would be with the 93 high footer, from 123 to 507. Its cell height h
    // is the one to be kept.
    const Rect full{0, 123, 800, 600 - 93};
    props.FitCells(full, 2, 20, w, h, hg, vg);
    int w2 = 0, h2 = 0;
    const Rect band{0, 123, 800, layout.display.bottom - 10 - 1};
    props.FitCells(band, 2, 20, w2, h2, hg, vg);
    EXPECT_EQ(h2, h);
    // One unit less must change the cell height, which proves that the band could not have been
    // any smaller.
    const Rect smaller{0, 123, 800, band.bottom - 1};
    props.FitCells(smaller, 2, 20, w2, h2, hg, vg);
    EXPECT_NE(h2, h);
    EXPECT_GT(layout.footer.Height(), 93);
    EXPECT_EQ(layout.footer.bottom, 600);
}

} // namespace
