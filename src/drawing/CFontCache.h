#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <cstddef>
#include <list>
#include <unordered_map>

class QPainter;
class QRect;

// Fits a font to a cell and remembers the result, and optionally keeps the
// painted picture of whole cells, since rasterising a glyph of display size
// costs far more than copying it. Both caches are bounded and neither changes
// what is drawn: a hit gives exactly what a miss would compute.
//
// One painting thread uses an instance at a time (each display surface owns
// its own), so it takes no lock.
class CFontCache {
public:
    struct FittedFont {
        QFont font;
        int pixelSize = 0;
        int stretch = 0;
        int width = 0;     // advance of the whole text in this font
        int height = 0;    // QFontMetrics::height()
        bool fits = false; // width is at most the cell width
    };

    static constexpr std::size_t kDefaultFontEntries = 4096;
    // About 80 cells of a 2 x 20 display on a full-HD screen: every character
    // a point-of-sale program usually sends, in one colour, while a stream of
    // arbitrary characters cannot grow the program by more than this.
    static constexpr std::size_t kDefaultImageBytes = std::size_t{12} << 20;

    // An image budget of 0 turns the picture cache off.
    explicit CFontCache(std::size_t maxFontEntries = kDefaultFontEntries,
                        std::size_t maxImageBytes = kDefaultImageBytes);
    CFontCache(const CFontCache&) = delete;
    CFontCache& operator=(const CFontCache&) = delete;

    // The font for text in a cell of width x height: character height equal
    // to the cell height where the face allows it (never taller), average
    // character width the cell width, narrowed by half the excess (at least a
    // pixel) until the text fits. When the asked width reaches zero first,
    // the widest narrower font that fits is taken, or else the narrowest
    // there is, with fits false. Empty text or an empty cell gives a default
    // FittedFont and creates no font.
    FittedFont Fit(const QString& face, int width, int height, const QString& text);

    bool CachesImages() const { return m_maxImageBytes > 0; }
    // A width x height picture of the cell: background, then the text drawn
    // with the fitted font. Cached when it fits the budget.
    QImage CellImage(const QString& face, int width, int height, const QString& text,
                     const QColor& back, const QColor& textColor, int scale = 1);

    // Draws text in the fitted font into rect, centred horizontally from the
    // top edge and clipped to rect, as the cell shows it.
    static void DrawText(QPainter& painter, const QRect& rect, const FittedFont& fitted,
                         const QString& text, const QColor& textColor);
    // The font asked for by description; stretch 100 is the face's own width.
    static QFont CreateFont(const QString& face, int pixelSize, int stretch);

    void Clear();
    std::size_t FontEntries() const { return m_fonts.size(); }
    std::size_t ImageEntries() const { return m_images.size(); }
    std::size_t ImageBytes() const { return m_imageBytes; }

private:
    struct FontKey {
        QString face;
        QString text;
        int width = 0;
        int height = 0;
        bool operator==(const FontKey&) const = default;
    };
    struct SizeKey {
        QString face;
        int height = 0;
        bool operator==(const SizeKey&) const = default;
    };
    struct ImageKey {
        QString face;
        QString text;
        int width = 0;
        int height = 0;
        QRgb back = 0;
        QRgb textColor = 0;
        int scale = 1;
        bool operator==(const ImageKey&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const FontKey& k) const;
        std::size_t operator()(const SizeKey& k) const;
        std::size_t operator()(const ImageKey& k) const;
    };
    // The pixel size for a character height, and the face's average character
    // width at that size, from which the stretch for a width follows.
    struct BaseSize {
        int pixelSize = 1;
        double averageWidth = 0.0;
    };
    struct ImageEntry {
        ImageKey key;
        QImage image;
    };

    const BaseSize& BaseFor(const QString& face, int height);
    static FittedFont Measure(const QString& face, const BaseSize& base, int askedWidth,
                              const QString& text);
    static FittedFont MeasureStretch(const QString& face, int pixelSize, int stretch,
                                     const QString& text);
    static int StretchFor(int askedWidth, double averageWidth);

    std::size_t m_maxFontEntries;
    std::size_t m_maxImageBytes;
    std::unordered_map<FontKey, FittedFont, KeyHash> m_fonts;
    std::unordered_map<SizeKey, BaseSize, KeyHash> m_sizes;
    // Most recently used first.
    std::list<ImageEntry> m_imageOrder;
    std::unordered_map<ImageKey, std::list<ImageEntry>::iterator, KeyHash> m_images;
    std::size_t m_imageBytes = 0;
};
