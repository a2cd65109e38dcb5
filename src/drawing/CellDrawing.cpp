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

void CLCDChar::Draw(QPainter& painter, CFontCache& fonts) const {
    if (IsContinuation())
        return;
    QString face = GetFontName();
    if (face.isEmpty())
        face = QStringLiteral("Arial");
    DrawCharacter(face, painter, fonts);
}

bool CLCDChar::DrawCharacter(const QString& face, QPainter& painter, CFontCache& fonts) const {
    const Rect r = GetPaintRect();
    const int width = r.Width();
    const int height = r.Height();
    if (width <= 0 || height <= 0 || !m_pPD)
        return true;
    if (m_strText.isEmpty() || m_bHidden) {
        FillBackground(painter);
        return true;
    }
    const QColor back = ColorFromRef(GetBackColor());
    const QColor text = ColorFromRef(GetTextColor());
    if (const int scale = fonts.CachesImages() ? PictureScale(painter) : 0) {
        const QImage picture = fonts.CellImage(face, width, height, m_strText, back, text, scale);
        if (!picture.isNull()) {
            painter.drawImage(QPoint(r.left, r.top), picture);
            return true;
        }
    }
    FillBackground(painter);
    CFontCache::DrawText(painter, ToQRect(r), fonts.Fit(face, width, height, m_strText), m_strText,
                         text);
    return true;
}
