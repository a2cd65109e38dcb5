/*
 * Checks display cells and the font and picture cache that draws them, through GoogleTest cases
 * that run from copying and linking cells, over fitting text, to comparing painted pixels. Cells
 * get their colours and face name from an owner object and their glyphs from a cache passed in by
 * the test. Links between cells are plain addresses, so the tests put cells in their final place
 * before linking them. The painting tests draw onto a canvas of a colour no cell uses and then
 * collect the colours found inside and outside a rectangle. A cache built with zero limits stores
 * nothing and serves as the reference for one that does.
 */
#include "CFontCache.h"
#include "CLCDChar.h"
#include "CPD.h"
#include "ColorRef.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <tuple>

namespace {

// The expected sizes further down, such as 94 pixels for a height of 105, hold for the font that
// this name resolves to.
const QString kFace = QStringLiteral("Arial");

// Sets no flags and no links, so returning by value loses nothing; a copied cell would drop its
// links, and tests therefore link cells only afterwards.
CLCDChar MakeCell(const Rect& rect, CPD* owner, const QString& text) {
    CLCDChar cell;
    cell.SetRect(rect);
    cell.SetOwner(owner);
    cell.SetText(text);
    return cell;
}

// ---- value semantics ----

TEST(CellValue, DefaultIsBlankAndUnlinked) {
    const CLCDChar cell;
    EXPECT_EQ(cell.GetRect(), Rect{});
    EXPECT_EQ(cell.GetOwner(), nullptr);
    EXPECT_TRUE(cell.GetText().isEmpty());
    EXPECT_FALSE(cell.IsHidden());
    EXPECT_FALSE(cell.IsBlink());
    EXPECT_FALSE(cell.IsContinuation());
    EXPECT_FALSE(cell.GetCombination().HasRight());
    EXPECT_FALSE(cell.GetCombination().HasBelow());
}

// A link in the copy would point at a neighbour that knows only the source, so the copy must start
// unlinked. The hidden flag does come along, unlike in an assignment.
TEST(CellValue, CopyTakesBothFlagsButNoLinks) {
    CPD pd;
    CLCDChar neighbour;
    CLCDChar source = MakeCell({1, 2, 3, 4}, &pd, "A");
    source.SetBlink(true);
    source.SetHidden(true);
    source.GetCombination().SetRight(&neighbour);
    source.GetCombination().SetBelow(&neighbour);

    const CLCDChar copy(source);
    EXPECT_EQ(copy.GetRect(), (Rect{1, 2, 3, 4}));
    EXPECT_EQ(copy.GetOwner(), &pd);
    EXPECT_EQ(copy.GetText(), "A");
    EXPECT_TRUE(copy.IsHidden());
    EXPECT_TRUE(copy.IsBlink());
    EXPECT_FALSE(copy.GetCombination().HasRight());
    EXPECT_FALSE(copy.GetCombination().HasBelow());
}

struct AssignCase {
    bool sourceHidden;
    bool sourceBlink;
    bool targetHidden;
    bool targetBlink;
};

class CellAssign : public ::testing::TestWithParam<AssignCase> {};

// Assigning gives an existing cell new content but leaves its place in the grid and its blink
// phase alone. The target's link and hidden flag are set beforehand so that an assignment
// overwriting them would show.
TEST_P(CellAssign, TakesBlinkKeepsHiddenAndLinks) {
    const auto& c = GetParam();
    CPD pd;
    CLCDChar source = MakeCell({10, 20, 30, 60}, &pd, "S");
    source.SetBlink(c.sourceBlink);
    source.SetHidden(c.sourceHidden);
    CLCDChar below;
    CLCDChar target = MakeCell({1, 1, 2, 2}, nullptr, "T");
    target.SetBlink(c.targetBlink);
    target.SetHidden(c.targetHidden);
    target.GetCombination().SetBelow(&below);

    target = source;
    EXPECT_EQ(target.GetText(), "S");
    EXPECT_EQ(target.GetOwner(), &pd);
    EXPECT_EQ(target.GetRect(), (Rect{10, 20, 30, 60}));
    EXPECT_EQ(target.IsBlink(), c.sourceBlink);
    EXPECT_EQ(target.IsHidden(), c.targetHidden);
    EXPECT_EQ(target.GetCombination().GetBelow(), &below);
}

// In the second row the source is hidden and the target must stay visible. In the third, blinking
// goes from on to off and the target must still stay hidden, whereas SetBlink(false) would show
// the text.
INSTANTIATE_TEST_SUITE_P(CellFlags, CellAssign,
                         ::testing::Values(AssignCase{false, false, true, false},
                                           AssignCase{true, true, false, false},
                                           AssignCase{true, false, true, true},
                                           AssignCase{false, true, false, true}));

TEST(CellValue, BlinkOffAndClearShowTheText) {
    CLCDChar cell = MakeCell({0, 0, 10, 20}, nullptr, "X");
    cell.SetBlink(true);
    cell.SetHidden(true);
    cell.SetBlink(true);
    EXPECT_TRUE(cell.IsHidden()) << "switching blinking on leaves the phase alone";
    // Switching blinking off has to end the hidden phase too: with no further phase change to
    // come, the text would otherwise stay invisible.
    cell.SetBlink(false);
    EXPECT_FALSE(cell.IsHidden());
    EXPECT_FALSE(cell.IsBlink());

    // Both flags are raised again so that Clear is tested against a cell in mid-blink, not one
    // already reset.
    cell.SetBlink(true);
    cell.SetHidden(true);
    cell.Clear();
    EXPECT_TRUE(cell.GetText().isEmpty());
    EXPECT_FALSE(cell.IsBlink());
    EXPECT_FALSE(cell.IsHidden());

    cell.SetText("Y");
    cell.ClearText();
    EXPECT_TRUE(cell.GetText().isEmpty());
}

// ---- combination ----

// A 3 x 3 block of 10 x 20 cells with 2-pixel gaps.
class CellLinks : public ::testing::Test {
protected:
    // Cells start every 12 pixels across and 22 down. Row 1, column 2 gets left 24, top 22, right
    // 34 and bottom 42.
    void SetUp() override {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                At(r, c).SetRect({c * 12, r * 22, c * 12 + 10, r * 22 + 20});
    }
    CLCDChar& At(int r, int c) { return cells[static_cast<std::size_t>(r * 3 + c)]; }
    // Sets both directions, as a proper link needs. c may be 0 or 1 only: with c = 2 in row 0 the
    // index 0 * 3 + 3 would name the first cell of row 1.
    void LinkRight(int r, int c) {
        At(r, c).GetCombination().SetRight(&At(r, c + 1));
        At(r, c + 1).GetCombination().SetLeft(&At(r, c));
    }
    // r may be 0 or 1 only, since row 3 would lie past the end of the array.
    void LinkDown(int r, int c) {
        At(r, c).GetCombination().SetBelow(&At(r + 1, c));
        At(r + 1, c).GetCombination().SetAbove(&At(r, c));
    }
    std::array<CLCDChar, 9> cells;
};

TEST_F(CellLinks, UnlinkedCellPaintsItsOwnRect) {
    EXPECT_EQ(At(1, 1).GetPaintRect(), At(1, 1).GetRect());
    EXPECT_FALSE(At(1, 1).IsContinuation());
}

TEST_F(CellLinks, AnchorCoversTheCellsThatContinueIt) {
    LinkRight(0, 0);
    LinkRight(0, 1);
    // The right edge is that of the last linked cell, 2 * 12 + 10 = 34, so the two gaps are
    // covered as well.
    EXPECT_EQ(At(0, 0).GetPaintRect(), (Rect{0, 0, 34, 20}));
    EXPECT_TRUE(At(0, 1).IsContinuation());
    EXPECT_EQ(At(0, 1).GetPaintRect(), Rect{});
    EXPECT_EQ(At(0, 2).GetPaintRect(), Rect{});

    LinkDown(0, 0);
    LinkDown(1, 0);
    // Only the left column is linked downwards, yet the area keeps its full width: 34 across from
    // the top row, and 2 * 22 + 20 = 64 down from the column.
    EXPECT_EQ(At(0, 0).GetPaintRect(), (Rect{0, 0, 34, 64}));
    EXPECT_TRUE(At(2, 0).IsContinuation());
}

TEST_F(CellLinks, RightWalkStopsAtACellWithoutItsBackLink) {
    LinkRight(0, 0);
    // The walk may enter (0, 1), which links back, but not (0, 2), so the area ends at 12 + 10 =
    // 22.
    At(0, 1).GetCombination().SetRight(&At(0, 2)); // no back link in (0, 2)
    EXPECT_EQ(At(0, 0).GetPaintRect(), (Rect{0, 0, 22, 20}));

    // Here the very first step fails, because (1, 1) has no left link, and the anchor falls back
    // to its own rectangle.
    At(0, 0).GetCombination().SetRight(&At(1, 1)); // one-sided link
    EXPECT_EQ(At(0, 0).GetPaintRect(), At(0, 0).GetRect());
}

TEST_F(CellLinks, RingsOfLinksEnd) {
    // The downward walk checks no back links, so a ring must still end.
    At(0, 0).GetCombination().SetBelow(&At(1, 0));
    At(1, 0).GetCombination().SetBelow(&At(2, 0));
    // Closes the ring between rows 1 and 2 without the anchor in it, so a walk that only watched
    // for its starting cell would never end. The lowest edge reached is still 64.
    At(2, 0).GetCombination().SetBelow(&At(1, 0));
    EXPECT_EQ(At(0, 0).GetPaintRect(), (Rect{0, 0, 10, 64}));

    At(0, 0).GetCombination().SetRight(&At(0, 1));
    // The back link of (0, 1) names (0, 2), not the anchor. The expected width of 34 means that
    // having some left link is enough for the walk to go on.
    At(0, 1).GetCombination().SetLeft(&At(0, 2));
    At(0, 1).GetCombination().SetRight(&At(0, 2));
    At(0, 2).GetCombination().SetLeft(&At(0, 1));
    At(0, 2).GetCombination().SetRight(&At(0, 1));
    EXPECT_EQ(At(0, 0).GetPaintRect(), (Rect{0, 0, 34, 64}));
}

// The four links join the middle cell to its neighbours on all sides. Clearing it must also remove
// the neighbours' links to it, or they would go on covering a cell that no longer belongs to them.
TEST_F(CellLinks, ClearCombinationUnlinksBothSides) {
    LinkRight(1, 0);
    LinkRight(1, 1);
    LinkDown(0, 1);
    LinkDown(1, 1);

    At(1, 1).ClearCombination();
    const auto& middle = At(1, 1).GetCombination();
    EXPECT_FALSE(middle.HasLeft() || middle.HasRight() || middle.HasAbove() || middle.HasBelow());
    EXPECT_FALSE(At(1, 0).GetCombination().HasRight());
    EXPECT_FALSE(At(1, 2).GetCombination().HasLeft());
    EXPECT_FALSE(At(0, 1).GetCombination().HasBelow());
    EXPECT_FALSE(At(2, 1).GetCombination().HasAbove());
    EXPECT_FALSE(At(1, 2).IsContinuation());
    EXPECT_EQ(At(1, 0).GetPaintRect(), At(1, 0).GetRect());
    EXPECT_EQ(At(0, 1).GetPaintRect(), At(0, 1).GetRect());
}

// ---- font fitting ----

// The largest pixel size whose height is at most h, by plain search.
int LargestSizeNotTaller(const QString& face, int h) {
    // Also the result when even size 1 is taller than h.
    int best = 1;
    // Goes through the whole range, 1 to 88 for h = 40, instead of stopping at the first size that
    // is too tall, so it does not rely on heights growing steadily.
    for (int size = 1; size <= 2 * h + 8; ++size)
        if (QFontMetrics(CFontCache::CreateFont(face, size, 100)).height() <= h)
            best = size;
    return best;
}

struct FitCase {
    int width;
    int height;
    const char* text;
};

class CellFit : public ::testing::TestWithParam<FitCase> {};

// Measures the returned font anew, so the reported width and height are checked against Qt and not
// against themselves. The pixel size must follow from the cell height alone; a text that is too
// wide may change only the stretch.
TEST_P(CellFit, FontFitsTheCell) {
    const auto& c = GetParam();
    CFontCache cache;
    const auto fitted = cache.Fit(kFace, c.width, c.height, c.text);
    const QFontMetrics metrics(fitted.font);
    EXPECT_TRUE(fitted.fits);
    EXPECT_EQ(metrics.horizontalAdvance(c.text), fitted.width);
    EXPECT_LE(fitted.width, c.width);
    EXPECT_EQ(metrics.height(), fitted.height);
    EXPECT_EQ(fitted.pixelSize, LargestSizeNotTaller(kFace, c.height));
    EXPECT_LE(fitted.height, c.height);
    EXPECT_EQ(fitted.font.weight(), QFont::Normal);
    EXPECT_FALSE(fitted.font.italic());
}

INSTANTIATE_TEST_SUITE_P(Cells, CellFit,
                         ::testing::Values(FitCase{20, 40, "W"}, FitCase{20, 40, "WWW"},
                                           FitCase{20, 40, "i"}, FitCase{70, 105, "W"},
                                           FitCase{7, 11, "M"}, FitCase{3, 6, "AB"},
                                           FitCase{200, 41, "W"}, FitCase{1, 1, "."}));

// These heights are ones the face can meet exactly, so a fit that settles for a smaller size is
// caught, which an upper bound alone would let through.
TEST(CellFit, HeightIsTheCellHeightWhereTheFaceHasSuchASize) {
    CFontCache cache;
    for (int h : {6, 11, 22, 41, 44, 105}) {
        const auto fitted = cache.Fit(kFace, 30, h, "W");
        EXPECT_EQ(fitted.height, h) << "cell height " << h;
    }
    EXPECT_EQ(cache.Fit(kFace, 70, 105, "W").pixelSize, 94);
    // No whole pixel size of this face is 40 high (35 gives 39, 36 gives 41);
    // the font must not outgrow the cell.
    EXPECT_EQ(cache.Fit(kFace, 20, 40, "W").height, 39);
}

TEST(CellFit, TextThatFitsAtOnceGetsTheCellWidthAsAverageWidth) {
    CFontCache cache;
    for (int w : {10, 20, 37, 60}) {
        const auto fitted = cache.Fit(kFace, w, 40, "i");
        // The fractional metrics are needed here, as rounding to whole pixels could use up the
        // tolerance of half a pixel.
        EXPECT_NEAR(QFontMetricsF(fitted.font).averageCharWidth(), w, 0.5) << "width " << w;
    }
}

// Same cell, two texts: the narrow one keeps the wide starting font, and the wide one has to end
// with a smaller stretch.
TEST(CellFit, WiderTextIsNarrowedUntilItFits) {
    CFontCache cache;
    const auto i = cache.Fit(kFace, 20, 40, "i");
    const auto w = cache.Fit(kFace, 20, 40, "W");
    EXPECT_LT(w.stretch, i.stretch);
    EXPECT_TRUE(w.fits);
}

// Half the excess of a long text is more than a character's width, so the
// narrowing overshoots at once; the widest font that fits is used instead.
class CellFitOvershoot : public ::testing::TestWithParam<FitCase> {};

TEST_P(CellFitOvershoot, TakesTheWidestFontThatFits) {
    const auto& c = GetParam();
    CFontCache cache;
    const auto fitted = cache.Fit(kFace, c.width, c.height, c.text);
    EXPECT_TRUE(fitted.fits);
    EXPECT_LE(fitted.width, c.width);
    EXPECT_EQ(QFontMetrics(fitted.font).horizontalAdvance(c.text), fitted.width);
    // One step more of stretch at the same pixel size must already be too wide, which proves that
    // no width was given away.
    const QFont wider = CFontCache::CreateFont(kFace, fitted.pixelSize, fitted.stretch + 1);
    EXPECT_GT(QFontMetrics(wider).horizontalAdvance(c.text), c.width);
}

INSTANTIATE_TEST_SUITE_P(Cells, CellFitOvershoot,
                         ::testing::Values(FitCase{20, 40, "WWW"}, FitCase{30, 105, "Hello"},
                                           FitCase{8, 40, "WWWW"}));

// 200 letters in one pixel can never fit, so the narrowing has to stop at stretch 1, the least
// QFont accepts, and say so through fits while still reporting the true width.
TEST(CellFit, TextThatCannotFitEndsWithTheNarrowestFont) {
    CFontCache cache;
    const QString text(200, QChar('W'));
    const auto fitted = cache.Fit(kFace, 1, 40, text);
    EXPECT_FALSE(fitted.fits);
    EXPECT_EQ(fitted.stretch, 1);
    EXPECT_GT(fitted.width, 1);
    EXPECT_EQ(QFontMetrics(fitted.font).horizontalAdvance(text), fitted.width);
}

// A pixel size of 0 marks a result without a font. Nothing may be stored for such calls either.
TEST(CellFit, EmptyTextOrCellCreatesNoFont) {
    CFontCache cache;
    EXPECT_EQ(cache.Fit(kFace, 20, 40, QString()).pixelSize, 0);
    EXPECT_EQ(cache.Fit(kFace, 0, 40, "W").pixelSize, 0);
    EXPECT_EQ(cache.Fit(kFace, 20, 0, "W").pixelSize, 0);
    EXPECT_EQ(cache.FontEntries(), 0u);
}

// Five different texts go through a cache limited to four fonts, and twice, so that later answers
// may come from stored entries. Each must equal what the cache without storage works out afresh.
TEST(CellFit, CacheIsBoundedAndGivesWhatAMissGives) {
    CFontCache cached(4);
    CFontCache uncached(0, 0);
    const std::array<const char*, 6> texts = {"A", "WW", "i", "MMM", "A", "x"};
    for (int round = 0; round < 2; ++round) {
        for (const char* text : texts) {
            const auto a = cached.Fit(kFace, 24, 50, text);
            const auto b = uncached.Fit(kFace, 24, 50, text);
            EXPECT_EQ(a.font, b.font) << text;
            EXPECT_EQ(std::tie(a.width, a.height, a.stretch, a.fits),
                      std::tie(b.width, b.height, b.stretch, b.fits))
                << text;
            EXPECT_LE(cached.FontEntries(), 4u);
        }
    }
    EXPECT_GT(cached.FontEntries(), 0u);
    EXPECT_EQ(uncached.FontEntries(), 0u);
}

TEST(CellFit, ImageCacheStaysWithinItsBudget) {
    // Each 20 x 40 picture takes 3200 bytes.
    CFontCache cache(CFontCache::kDefaultFontEntries, 7000);
    for (const char* text : {"A", "B", "C", "D", "E"}) {
        const QImage image = cache.CellImage(kFace, 20, 40, text, Qt::black, Qt::white);
        EXPECT_EQ(image.size(), QSize(20, 40));
        EXPECT_LE(cache.ImageBytes(), 7000u);
    }
    // Two pictures take 6400 bytes; a third would make 9600 and break the budget of 7000, so older
    // ones have to go.
    EXPECT_EQ(cache.ImageEntries(), 2u);
    cache.Clear();
    EXPECT_EQ(cache.ImageEntries(), 0u);
    EXPECT_EQ(cache.ImageBytes(), 0u);
}

// ---- painting ----

const QColor kOutside(255, 0, 255);

class CellPaint : public ::testing::Test {
protected:
    // Background, text and canvas have three distinct colours, so a pixel's colour tells what
    // painted it.
    void SetUp() override {
        pd.SetFontBackColor(RefFromColor(QColor(0, 0, 40)));
        pd.SetFontColor(RefFromColor(QColor(0, 255, 128)));
        pd.SetFontName(kFace);
    }

    // The cache is a parameter, hiding the member of the same name, so that a test can draw one
    // cell through different caches. Each call starts from a fresh canvas.
    QImage Paint(const CLCDChar& cell, CFontCache& fonts, const QTransform& transform = {}) {
        QImage image(60, 60, QImage::Format_RGB32);
        image.fill(kOutside);
        QPainter painter(&image);
        painter.setTransform(transform);
        cell.Draw(painter, fonts);
        return image;
    }

    // Colours inside and outside rect.
    static std::pair<std::set<QRgb>, std::set<QRgb>> Colours(const QImage& image, const Rect& r) {
        std::set<QRgb> inside;
        std::set<QRgb> outside;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // Right and bottom are exclusive: the rectangle from 5 to 25 holds columns 5 to
                // 24. An empty or reversed rectangle holds no pixel, and the whole image counts as
                // outside.
                const bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                (in ? inside : outside).insert(image.pixel(x, y));
            }
        return {inside, outside};
    }

    static QRgb Rgb(const QColor& c) { return c.rgb(); }

    CPD pd;
    CFontCache fonts;
    const Rect rect{5, 7, 25, 47};
};

TEST_F(CellPaint, BlankCellIsBackgroundOnlyAndCreatesNoFont) {
    for (const char* text : {"", "W"}) {
        CLCDChar cell = MakeCell(rect, &pd, text);
        // Hides only the "W", giving two kinds of blank: no text, and text in its hidden phase.
        cell.SetHidden(*text != 0);
        const auto [inside, outside] = Colours(Paint(cell, fonts), rect);
        EXPECT_EQ(inside, std::set<QRgb>{Rgb(QColor(0, 0, 40))}) << text;
        EXPECT_EQ(outside, std::set<QRgb>{Rgb(kOutside)}) << text;
    }
    EXPECT_EQ(fonts.FontEntries(), 0u);
    // Both blanks are the one picture of the background, so that a blank is
    // known wherever it is shown.
    EXPECT_EQ(fonts.ImageEntries(), 1u);
}

TEST_F(CellPaint, TextShowsInTheTextColourOnceVisible) {
    CLCDChar cell = MakeCell(rect, &pd, "W");
    cell.SetBlink(true);
    cell.SetHidden(true);
    cell.SetBlink(false);
    const auto [inside, outside] = Colours(Paint(cell, fonts), rect);
    // Looks for the exact text colour, which takes at least one pixel the glyph covers fully;
    // blended edge pixels do not count.
    EXPECT_TRUE(inside.count(Rgb(QColor(0, 255, 128))));
    EXPECT_TRUE(inside.count(Rgb(QColor(0, 0, 40))));
    EXPECT_EQ(outside, std::set<QRgb>{Rgb(kOutside)});
}

// A brightness level and the red, green and blue value that white text should then have. Level 32
// gives 51, a fifth of 255, while level 7 is expected at full brightness.
struct BrightnessCase {
    int level;
    int component;
};

// CellPaint is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class CellBrightness : public CellPaint, public ::testing::WithParamInterface<BrightnessCase> {};

TEST_P(CellBrightness, TextIsDimmed) {
    const auto& c = GetParam();
    pd.SetFontBackColor(0);
    pd.SetFontColor(RefFromColor(Qt::white));
    pd.SetBrightness(c.level);
    const auto [inside, outside] = Colours(Paint(MakeCell(rect, &pd, "W"), fonts), rect);
    EXPECT_TRUE(inside.count(qRgb(c.component, c.component, c.component)));
    for (QRgb pixel : inside)
        EXPECT_LE(qRed(pixel), c.component);
}

INSTANTIATE_TEST_SUITE_P(CellLevels, CellBrightness,
                         ::testing::Values(BrightnessCase{32, 51}, BrightnessCase{64, 102},
                                           BrightnessCase{96, 153}, BrightnessCase{255, 255},
                                           BrightnessCase{7, 255}));

TEST_F(CellPaint, CellWithoutWidthPaintsNothing) {
    // No width, a right edge left of the left one, and no height. Since none of them holds a
    // pixel, the check covers the entire canvas.
    for (const Rect& r : {Rect{5, 7, 5, 47}, Rect{25, 7, 5, 47}, Rect{5, 7, 25, 7}}) {
        const QImage image = Paint(MakeCell(r, &pd, "W"), fonts);
        EXPECT_EQ(Colours(image, r).second, std::set<QRgb>{Rgb(kOutside)});
    }
}

TEST_F(CellPaint, CellWithoutOwnerPaintsNothing) {
    const QImage image = Paint(MakeCell(rect, nullptr, "W"), fonts);
    EXPECT_EQ(Colours(image, rect).first, std::set<QRgb>{Rgb(kOutside)});
}

TEST_F(CellPaint, EmptyFaceNamePaintsWithArial) {
    pd.SetFontName(QString());
    const CLCDChar cell = MakeCell(rect, &pd, "g");
    const QImage viaDraw = Paint(cell, fonts);

    QImage direct(60, 60, QImage::Format_RGB32);
    direct.fill(kOutside);
    QPainter painter(&direct);
    cell.DrawCharacter(QStringLiteral("Arial"), painter, fonts);
    // Ends the painting before the image is compared.
    painter.end();
    EXPECT_EQ(viaDraw, direct);
}

TEST_F(CellPaint, TextTooWideStaysInsideItsCell) {
    // Two pixels wide for five letters, so the text cannot fit and has to be kept from spilling
    // over its neighbours.
    const Rect narrow{20, 7, 22, 47};
    const QImage image = Paint(MakeCell(narrow, &pd, "WWWWW"), fonts);
    EXPECT_EQ(Colours(image, narrow).second, std::set<QRgb>{Rgb(kOutside)});
}

TEST_F(CellPaint, PictureCacheNeverChangesWhatIsDrawn) {
    CFontCache direct(0, 0);
    for (const char* text : {"W", "g", "WWW", "1", "&"}) {
        for (const Rect& r : {rect, Rect{0, 0, 7, 11}, Rect{30, 3, 31, 60}}) {
            const CLCDChar cell = MakeCell(r, &pd, text);
            const QImage expected = Paint(cell, direct);
            // The first drawing fills the cache and the second reads from it; both must match the
            // drawing made without stored pictures, pixel for pixel.
            EXPECT_EQ(Paint(cell, fonts), expected) << text << " miss";
            EXPECT_EQ(Paint(cell, fonts), expected) << text << " hit";
        }
    }
    EXPECT_GT(fonts.ImageEntries(), 0u);
    EXPECT_EQ(direct.ImageEntries(), 0u);
}

TEST_F(CellPaint, PictureCacheFollowsThePainterTransform) {
    CFontCache direct(0, 0);
    const CLCDChar cell = MakeCell(rect, &pd, "W");
    // A shift by whole pixels, one by half a pixel, and a stretch in width. A picture stored for
    // one of these must not be reused where another would give different pixels, hence the shared
    // cache across the loop.
    for (const QTransform& t : {QTransform::fromTranslate(3, 2), QTransform::fromTranslate(0.5, 0),
                                QTransform::fromScale(1.5, 1.0)}) {
        const QImage expected = Paint(cell, direct, t);
        EXPECT_EQ(Paint(cell, fonts, t), expected);
        EXPECT_EQ(Paint(cell, fonts, t), expected);
    }
}

TEST_F(CellPaint, AnchorPaintsOverItsContinuation) {
    std::array<CLCDChar, 2> pair = {MakeCell({5, 7, 25, 47}, &pd, "W"),
                                    MakeCell({27, 7, 47, 47}, &pd, "X")};
    // Linked only once both cells are in the array, since copying them in would have dropped the
    // links.
    pair[0].GetCombination().SetRight(&pair[1]);
    pair[1].GetCombination().SetLeft(&pair[0]);

    const auto [continued, elsewhere] = Colours(Paint(pair[1], fonts), pair[1].GetRect());
    EXPECT_EQ(continued, std::set<QRgb>{Rgb(kOutside)});
    EXPECT_EQ(elsewhere, std::set<QRgb>{Rgb(kOutside)});

    // Spans both cells and the gap from 25 to 27, which belongs to neither cell's own rectangle.
    const Rect whole{5, 7, 47, 47};
    const auto [inside, outside] = Colours(Paint(pair[0], fonts), whole);
    EXPECT_FALSE(inside.count(Rgb(kOutside))) << "the gap between the two is painted too";
    EXPECT_EQ(outside, std::set<QRgb>{Rgb(kOutside)});
}

} // namespace
