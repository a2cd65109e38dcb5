#include "CMonitorList.h"
#include "CPDProperties.h"
#include "WindowLayout.h"

#include <gtest/gtest.h>

namespace {

const Rect kPrimary{0, 0, 1920, 1080};

TEST(MonitorChoice, FirstSecondaryInNameOrder) {
    CMonitorList monitors;
    monitors.AddMonitor("\\\\.\\DISPLAY1", kPrimary, true);
    monitors.AddMonitor("\\\\.\\DISPLAY3", {1920, 0, 3840, 1080}, false);
    monitors.AddMonitor("\\\\.\\display2", {3840, 0, 5760, 1080}, false);
    EXPECT_EQ(monitors.GetMonitorRect(2), (Rect{3840, 0, 5760, 1080}));
    EXPECT_EQ(monitors.GetNames(), (QStringList{"\\\\.\\display2", "\\\\.\\DISPLAY3"}));
}

TEST(MonitorChoice, PoleDisplaySizedMonitorWinsWhateverItsName) {
    for (int height : {480, 600}) {
        CMonitorList monitors;
        monitors.AddMonitor("A", {1920, 0, 3840, 1080}, false);
        monitors.AddMonitor("Z", {3840, 0, 4640, height}, false);
        monitors.AddMonitor("P", kPrimary, true);
        EXPECT_EQ(monitors.GetMonitorRect(2), (Rect{3840, 0, 4640, height})) << height;
    }
}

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

TEST(WindowPlacement, OffsetsAndRestOfMonitor) {
    const Rect monitor{1920, 0, 2720, 600};
    EXPECT_EQ(PlaceOnMonitor(monitor, 100, 0, -1, 300), (Rect{2020, 0, 2720, 300}));
    EXPECT_EQ(PlaceOnMonitor(monitor, 0, 0, -1, -1), monitor);
    EXPECT_EQ(PlaceOnMonitor(monitor, 10, 20, 200, 100), (Rect{1930, 20, 2130, 120}));
}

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
    const Rect full{0, 123, 800, 600 - 93};
    props.FitCells(full, 2, 20, w, h, hg, vg);
    int w2 = 0, h2 = 0;
    const Rect band{0, 123, 800, layout.display.bottom - 10 - 1};
    props.FitCells(band, 2, 20, w2, h2, hg, vg);
    EXPECT_EQ(h2, h);
    const Rect smaller{0, 123, 800, band.bottom - 1};
    props.FitCells(smaller, 2, 20, w2, h2, hg, vg);
    EXPECT_NE(h2, h);
    EXPECT_GT(layout.footer.Height(), 93);
    EXPECT_EQ(layout.footer.bottom, 600);
}

} // namespace
