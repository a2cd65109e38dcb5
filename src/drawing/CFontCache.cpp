#include "CFontCache.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHashFunctions>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace {
// QFont accepts stretch factors from 1 to 4000 percent.
constexpr int kMinStretch = 1;
constexpr int kMaxStretch = 4000;
} // namespace

CFontCache::CFontCache(std::size_t maxFontEntries, std::size_t maxImageBytes)
    : m_maxFontEntries(maxFontEntries), m_maxImageBytes(maxImageBytes) {}

std::size_t CFontCache::KeyHash::operator()(const FontKey& k) const {
    return qHashMulti(0, k.face, k.text, k.width, k.height);
}

std::size_t CFontCache::KeyHash::operator()(const SizeKey& k) const {
    return qHashMulti(0, k.face, k.height);
}

std::size_t CFontCache::KeyHash::operator()(const ImageKey& k) const {
    return qHashMulti(0, k.face, k.text, k.width, k.height, k.back, k.textColor, k.scale);
}

QFont CFontCache::CreateFont(const QString& face, int pixelSize, int stretch) {
    QFont font(face);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(std::max(pixelSize, 1));
    font.setStretch(std::clamp(stretch, kMinStretch, kMaxStretch));
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    // The text is measured and drawn glyph by glyph, without pair kerning.
    font.setKerning(false);
    return font;
}

int CFontCache::StretchFor(int askedWidth, double averageWidth) {
    if (!(averageWidth > 0.0))
        return 100;
    const double stretch = std::round(100.0 * askedWidth / averageWidth);
    return static_cast<int>(
        std::clamp(stretch, static_cast<double>(kMinStretch), static_cast<double>(kMaxStretch)));
}

const CFontCache::BaseSize& CFontCache::BaseFor(const QString& face, int height) {
    const SizeKey key{face, height};
    if (auto it = m_sizes.find(key); it != m_sizes.end())
        return it->second;

    const auto heightAt = [&face](int pixelSize) {
        return QFontMetrics(CreateFont(face, pixelSize, 100)).height();
    };
    // Pixel sizes are whole, so some heights have no exact size; then the
    // largest size that is not taller than the cell keeps every glyph inside.
    // The bound keeps a face with broken metrics from walking forever.
    const int maxSize = 2 * height + 8;
    const int reference = heightAt(100);
    int size =
        reference > 0 ? static_cast<int>(static_cast<long long>(height) * 100 / reference) : height;
    size = std::clamp(size, 1, maxSize);
    while (size > 1 && heightAt(size) > height)
        --size;
    while (size < maxSize && heightAt(size + 1) <= height)
        ++size;

    BaseSize base;
    base.pixelSize = size;
    base.averageWidth = QFontMetricsF(CreateFont(face, size, 100)).averageCharWidth();
    if (m_sizes.size() >= m_maxFontEntries)
        m_sizes.clear();
    return m_sizes.insert_or_assign(key, base).first->second;
}

CFontCache::FittedFont CFontCache::Measure(const QString& face, const BaseSize& base,
                                           int askedWidth, const QString& text) {
    return MeasureStretch(face, base.pixelSize, StretchFor(askedWidth, base.averageWidth), text);
}

CFontCache::FittedFont CFontCache::MeasureStretch(const QString& face, int pixelSize, int stretch,
                                                  const QString& text) {
    FittedFont fitted;
    fitted.pixelSize = pixelSize;
    fitted.stretch = stretch;
    fitted.font = CreateFont(face, pixelSize, stretch);
    const QFontMetrics metrics(fitted.font);
    fitted.width = metrics.horizontalAdvance(text);
    fitted.height = metrics.height();
    return fitted;
}

CFontCache::FittedFont CFontCache::Fit(const QString& face, int width, int height,
                                       const QString& text) {
    if (width <= 0 || height <= 0 || text.isEmpty())
        return {};
    FontKey key{face, text, width, height};
    if (auto it = m_fonts.find(key); it != m_fonts.end())
        return it->second;

    const BaseSize base = BaseFor(face, height);
    FittedFont result;
    int narrowing = 0;
    // Each round narrows by at least a pixel, so the asked width reaches zero
    // after at most `width` rounds.
    while (width - narrowing > 0) {
        result = Measure(face, base, width - narrowing, text);
        if (result.width <= width) {
            result.fits = true;
            break;
        }
        // At the narrowest stretch every further round measures this same font.
        if (result.stretch <= kMinStretch)
            break;
        const int excess = (result.width - width) / 2;
        narrowing += excess > 0 ? excess : 1;
    }
    if (!result.fits) {
        // Half the excess is measured on the whole text but taken off one
        // character's width, so a text of several characters overshoots to
        // nothing at once. Then take the widest stretch below the last one
        // tried that fits, or else the narrowest there is, clipped to the cell.
        int low = kMinStretch;
        int high = result.stretch - 1;
        FittedFont best = MeasureStretch(face, base.pixelSize, kMinStretch, text);
        while (low <= high) {
            const int middle = low + (high - low) / 2;
            FittedFont tried = MeasureStretch(face, base.pixelSize, middle, text);
            if (tried.width <= width) {
                best = std::move(tried);
                low = middle + 1;
            } else {
                high = middle - 1;
            }
        }
        best.fits = best.width <= width;
        result = std::move(best);
    }

    if (m_maxFontEntries > 0) {
        if (m_fonts.size() >= m_maxFontEntries)
            m_fonts.clear();
        m_fonts.emplace(std::move(key), result);
    }
    return result;
}

void CFontCache::DrawText(QPainter& painter, const QRect& rect, const FittedFont& fitted,
                          const QString& text, const QColor& textColor) {
    if (text.isEmpty() || rect.isEmpty())
        return;
    painter.save();
    // Text that does not fit stays inside its own cell.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setFont(fitted.font);
    painter.setPen(textColor);
    // No single-line flag: a line break in the text starts a new line, as it
    // would in the platform's text drawing.
    painter.drawText(rect, Qt::AlignHCenter | Qt::AlignTop, text);
    painter.restore();
}

QImage CFontCache::CellImage(const QString& face, int width, int height, const QString& text,
                             const QColor& back, const QColor& textColor, int scale) {
    if (width <= 0 || height <= 0 || scale < 1)
        return {};
    ImageKey key{face, text, width, height, back.rgba(), textColor.rgba(), scale};
    if (auto it = m_images.find(key); it != m_images.end()) {
        m_imageOrder.splice(m_imageOrder.begin(), m_imageOrder, it->second);
        return it->second->image;
    }

    // An opaque picture in the display's own format is copied row by row;
    // one with an alpha channel would be blended pixel by pixel at every paint.
    // On a dense screen the picture has scale device pixels to each of the
    // cell's; the text is fitted to the cell and drawn that much finer.
    QImage image(width * scale, height * scale,
                 back.alpha() == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.setDevicePixelRatio(scale);
    image.fill(back);
    {
        QPainter painter(&image);
        DrawText(painter, QRect(0, 0, width, height), Fit(face, width, height, text), text,
                 textColor);
    }

    const auto bytes = static_cast<std::size_t>(image.sizeInBytes());
    if (bytes > m_maxImageBytes)
        return image;
    m_imageOrder.push_front({key, image});
    m_images.emplace(std::move(key), m_imageOrder.begin());
    m_imageBytes += bytes;
    while (m_imageBytes > m_maxImageBytes && !m_imageOrder.empty()) {
        const ImageEntry& oldest = m_imageOrder.back();
        m_imageBytes -= static_cast<std::size_t>(oldest.image.sizeInBytes());
        m_images.erase(oldest.key);
        m_imageOrder.pop_back();
    }
    return image;
}

void CFontCache::Clear() {
    m_fonts.clear();
    m_sizes.clear();
    m_images.clear();
    m_imageOrder.clear();
    m_imageBytes = 0;
}
