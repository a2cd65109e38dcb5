#include "CFontCache.h"
#include "CLCDChar.h"
#include "ColorRef.h"

#include <QPainter>

#include <cmath>

// How a cell looks is the pixels' business: the model's cells know their
// place, text and colours; fonts and cached cell pictures live here.

namespace {
QRect ToQRect(const Rect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// Cell pictures are copied pixel for pixel, which only holds on a whole-pixel
// placement, unscaled or scaled by a whole number (a dense screen): that
// number, or 0 when the cell must be painted directly.
int PictureScale(const QPainter& painter) {
    if (painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return 0;
    const QTransform& t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale || t.m11() != t.m22() || t.m11() < 1.0 ||
        t.m11() != std::floor(t.m11()) || t.m11() > 8.0)
        return 0;
    if (t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return 0;
    return static_cast<int>(t.m11());
}
} // namespace

QImage CLCDChar::Draw(QPainter& painter, CFontCache& fonts) const {
    if (IsContinuation())
        return {};
    QString face = GetFontName();
    if (face.isEmpty())
        face = QStringLiteral("Arial");
    QImage shown;
    DrawCharacter(face, painter, fonts, &shown);
    return shown;
}

bool CLCDChar::DrawCharacter(const QString& face, QPainter& painter, CFontCache& fonts,
                             QImage* shown) const {
    const Rect r = GetPaintRect();
    const int width = r.Width();
    const int height = r.Height();
    if (width <= 0 || height <= 0 || !m_pPD)
        return true;
    const bool blank = m_strText.isEmpty() || m_bHidden;
    const QColor back = ColorFromRef(GetBackColor());
    const QColor text = ColorFromRef(GetTextColor());
    // A blank cell is a picture too where it is opaque, so that a blank is
    // known as one wherever it is, as a character is.
    if (const int scale =
            fonts.CachesImages() && (!blank || back.alpha() == 255) ? PictureScale(painter) : 0) {
        // One blank picture per size and background, whatever the text's colour.
        const QImage picture =
            blank ? fonts.CellImage(face, width, height, QString(), back, back, scale)
                  : fonts.CellImage(face, width, height, m_strText, back, text, scale);
        if (!picture.isNull()) {
            painter.drawImage(QPoint(r.left, r.top), picture);
            // Copied, not blended: the paint rect holds exactly the picture.
            if (shown && picture.format() == QImage::Format_RGB32)
                *shown = picture;
            return true;
        }
    }
    FillBackground(painter);
    if (!blank)
        CFontCache::DrawText(painter, ToQRect(r), fonts.Fit(face, width, height, m_strText),
                             m_strText, text);
    return true;
}
