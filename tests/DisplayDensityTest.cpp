// The display area on a dense screen: the same layout in logical pixels,
// painted with as many device pixels as the screen has.

#include "CDisplaySurface.h"
#include "CLCDChar.h"
#include "CPD.h"
#include "CPdCursor.h"
#include "CVNTPD.h"
#include "ColorRef.h"
#include "EmulationFactory.h"
#include "ReplayGrid.h"

#include <QImage>
#include <QRandomGenerator>

#include <memory>
#include <string>
#include <vector>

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

// Whoever keeps a copy of the back buffer may take a listed cell's pixels to
// be its picture: after every frame of a stream, in each command set, at
// either density, each listed cell shows exactly its picture.
TEST(DisplayDensity, ACellListedWithAPictureShowsExactlyThatPicture) {
    struct Case {
        int commandSet;
        std::string stream;
    };
    const Case cases[] = {
        {0, "\x0cHELLO\r\n  TOTAL 12.50\x1b\x04\x05\x08 X\x10\x0b"
            "OK"},
        {1, "\x0c\x1b\x40WELCOME\x1f\x24\x05\x02"
            "A\x1f\x45\x02"
            "ABC\x1f\x43\x01"},
        {2, "\x1b\x75\x41"
            "A\x0f"
            "B\x0e\r\n"
            "AB"},
        {3, "\x1b\x75\x41"
            "A\x0f"
            "B\x0e\r\n\x1b\x75\x42"
            "WIDE"},
    };
    QRandomGenerator random(20270104);
    for (const qreal ratio : {1.0, 2.0}) {
        for (const Case& c : cases) {
            std::unique_ptr<CPD> pd = CreateEmulation(c.commandSet);
            pd->SetRows(2);
            pd->SetColumns(20);
            CDisplaySurface surface;
            surface.SetPD(pd.get());
            surface.Resize(466, 110, ratio);
            pd->SetDisplayWindow(&surface);
            ASSERT_TRUE(pd->LayoutCells(true, true));
            pd->BlinkThread().SetPeriod(600000);
            std::vector<std::string> chunks{c.stream};
            for (int i = 0; i < 40; ++i) {
                std::string bytes(64, '\0');
                for (char& b : bytes)
                    b = static_cast<char>(random.bounded(256));
                chunks.push_back(bytes);
            }
            int listed = 0;
            for (std::size_t i = 0; i < chunks.size(); ++i) {
                SendBytes(*pd, chunks[i]);
                pd->SetBlinkPhase(i % 2 == 1);
                surface.PaintPending();
                for (const CDisplaySurface::ShownPicture& shown : surface.ShownPictures()) {
                    if (shown.picture.isNull())
                        continue;
                    ++listed;
                    QImage expected = shown.picture;
                    expected.setDevicePixelRatio(1.0);
                    QImage pixels = surface.Image().copy(shown.device);
                    pixels.setDevicePixelRatio(1.0);
                    ASSERT_EQ(pixels, expected)
                        << "set " << c.commandSet << " ratio " << ratio << " chunk " << i << " at "
                        << shown.device.x() << "," << shown.device.y();
                }
            }
            // Not vacuous: most cells are listed most of the time.
            EXPECT_GT(listed, 20 * static_cast<int>(chunks.size())) << "set " << c.commandSet;
            pd->StopWorkers();
            pd->SetDisplayWindow(nullptr);
            surface.SetPD(nullptr);
        }
    }
}

namespace {
// Two cells on a surface, for what the command sets cannot yet do: a cell
// painted as one enlarged character with its neighbour.
class TwoCells : public CDisplayView {
public:
    TwoCells() : cells(2) {
        owner.SetFontBackColor(0x00200000);
        owner.SetFontColor(0x0000FFFF);
        for (int i = 0; i < 2; ++i) {
            cells[i].SetRect({10 + 40 * i, 5, 46 + 40 * i, 65});
            cells[i].SetOwner(&owner);
        }
    }
    Hold HoldForReading() const override { return Hold(lock); }
    const std::vector<CLCDChar>& ViewCells() const override { return cells; }
    const CPdCursor& ViewCursor() const override { return cursor; }
    std::uint32_t ViewBackColor() const override { return 0; }
    void ForgetDevice(const CDisplayDevice*) override {}

    mutable CRecursiveMutex lock;
    CPD owner;
    std::vector<CLCDChar> cells;
    CPdCursor cursor;
};
} // namespace

TEST(DisplayDensity, ACellPaintedOverByItsNeighbourNoLongerCountsAsItsPicture) {
    TwoCells view;
    CDisplaySurface surface;
    surface.SetPD(&view);
    surface.Resize(100, 70, 2.0);
    view.cells[0].SetText(QStringLiteral("A"));
    view.cells[1].SetText(QStringLiteral("B"));
    surface.PaintPending();
    const auto listed = [&] {
        int count = 0;
        for (const CDisplaySurface::ShownPicture& shown : surface.ShownPictures())
            count += !shown.picture.isNull();
        return count;
    };
    EXPECT_EQ(listed(), 2);

    // The first cell grows over the second, which is now its continuation.
    view.cells[0].GetCombination().SetRight(&view.cells[1]);
    view.cells[1].GetCombination().SetLeft(&view.cells[0]);
    view.cells[0].SetText(QStringLiteral("W"));
    surface.DamageCells(0, 1);
    surface.PaintPending();
    ASSERT_EQ(surface.ShownPictures().size(), 2u);
    const CDisplaySurface::ShownPicture& grown = surface.ShownPictures()[0];
    ASSERT_FALSE(grown.picture.isNull());
    EXPECT_EQ(grown.device, QRect(20, 10, 152, 120));
    QImage expected = grown.picture;
    expected.setDevicePixelRatio(1.0);
    QImage pixels = surface.Image().copy(grown.device);
    pixels.setDevicePixelRatio(1.0);
    EXPECT_EQ(pixels, expected);
    EXPECT_TRUE(surface.ShownPictures()[1].picture.isNull());
    surface.SetPD(nullptr);
}
