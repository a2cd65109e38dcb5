// The display area on a dense screen: the same layout in logical pixels,
// painted with as many device pixels as the screen has.

#include "CDisplaySurface.h"
#include "CVNTPD.h"
#include "ColorRef.h"
#include "ReplayGrid.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

struct Painted {
    QImage image;
    Rect cell;
    int textPixels = 0; // touched by the glyph, fully or in part
    int fineBlocks = 0;
};

// Writes W into the first cell of a display painted at ratio, with or without
// the cache of cell pictures, and looks at that cell's device pixels.
Painted PaintW(qreal ratio, bool cache) {
    CVNTPD pd;
    pd.SetRows(2);
    pd.SetColumns(20);
    CDisplaySurface surface(cache ? CFontCache::kDefaultImageBytes : 0);
    surface.SetPD(&pd);
    surface.Resize(466, 110, ratio);
    pd.SetDisplayWindow(&surface);
    EXPECT_TRUE(pd.LayoutCells(true, true));
    SendBytes(pd, "W");
    surface.PaintPending();
    pd.StopScrolling();

    Painted out;
    out.image = surface.Image();
    out.cell = pd.GetCellRect(0);
    const QColor back = ColorFromRef(pd.GetFontBackColor());
    const int scale = static_cast<int>(ratio);
    for (int y = out.cell.top * scale; y + 1 < out.cell.bottom * scale; y += 2) {
        for (int x = out.cell.left * scale; x + 1 < out.cell.right * scale; x += 2) {
            const QRgb a = out.image.pixel(x, y);
            out.fineBlocks += a != out.image.pixel(x + 1, y) || a != out.image.pixel(x, y + 1) ||
                              a != out.image.pixel(x + 1, y + 1);
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    out.textPixels += out.image.pixelColor(x + dx, y + dy) != back;
        }
    }
    pd.SetDisplayWindow(nullptr);
    return out;
}

TEST(DisplayDensity, TextIsPaintedWithEveryDevicePixelOfADenseScreen) {
    for (const bool cache : {true, false}) {
        const Painted normal = PaintW(1.0, cache);
        const Painted dense = PaintW(2.0, cache);
        EXPECT_EQ(normal.image.size(), QSize(466, 110));
        EXPECT_EQ(dense.image.size(), QSize(932, 220)) << "cache " << cache;
        EXPECT_EQ(dense.image.devicePixelRatio(), 2.0);
        // The same cell, in logical pixels, at either density.
        EXPECT_EQ(dense.cell.left, normal.cell.left);
        EXPECT_EQ(dense.cell.right, normal.cell.right);
        EXPECT_EQ(dense.cell.bottom, normal.cell.bottom);
        // The glyph covers about four times the device pixels...
        ASSERT_GT(normal.textPixels, 0);
        EXPECT_GT(dense.textPixels, 3 * normal.textPixels) << "cache " << cache;
        EXPECT_LT(dense.textPixels, 5 * normal.textPixels) << "cache " << cache;
        // ...with edges one device pixel fine, where a picture painted at the
        // lower density and doubled would give whole 2 x 2 blocks.
        EXPECT_GT(dense.fineBlocks, 50) << "cache " << cache;
    }
}

TEST(DisplayDensity, CachedAndDirectPaintingAgreeAtEachDensity) {
    for (const qreal ratio : {1.0, 2.0}) {
        const Painted cached = PaintW(ratio, true);
        const Painted direct = PaintW(ratio, false);
        EXPECT_EQ(cached.image, direct.image) << "ratio " << ratio;
    }
}

} // namespace
