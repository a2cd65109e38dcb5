#include "CLCDChar.h"

#include "CFontCache.h"
#include "CPD.h"
#include "ColorRef.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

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

// Links are only ever set by hand; a ring of them must not hang a paint.
bool Seen(std::vector<const CLCDChar*>& visited, const CLCDChar* cell) {
    if (std::find(visited.begin(), visited.end(), cell) != visited.end())
        return true;
    visited.push_back(cell);
    return false;
}
} // namespace

CLCDChar::CLCDChar(const CLCDChar& other)
    : m_rect(other.m_rect), m_pPD(other.m_pPD), m_strText(other.m_strText),
      m_bHidden(other.m_bHidden), m_bBlink(other.m_bBlink) {}

CLCDChar& CLCDChar::operator=(const CLCDChar& other) {
    m_strText = other.m_strText;
    m_pPD = other.m_pPD;
    m_rect = other.m_rect;
    m_bBlink = other.m_bBlink;
    return *this;
}

bool CLCDChar::SetRect(const Rect& rect) {
    m_rect = rect;
    return true;
}

bool CLCDChar::SetOwner(CPD* owner) {
    m_pPD = owner;
    return true;
}

bool CLCDChar::SetText(const QString& text) {
    m_strText = text;
    return true;
}

void CLCDChar::Clear() {
    SetText(QString());
    SetBlink(false);
}

void CLCDChar::SetBlink(bool blink) {
    m_bBlink = blink;
    if (!blink)
        m_bHidden = false;
}

bool CLCDChar::IsContinuation() const {
    return m_combination.HasLeft() || m_combination.HasAbove();
}

Rect CLCDChar::GetPaintRect() const {
    if (IsContinuation())
        return {};
    Rect result = m_rect;
    if (!m_combination.HasRight() && !m_combination.HasBelow())
        return result;
    std::vector<const CLCDChar*> visited{this};
    for (const CLCDChar* cell = m_combination.GetRight(); cell && !Seen(visited, cell);
         cell = cell->m_combination.GetRight()) {
        if (!cell->m_combination.HasLeft())
            break;
        result.right = cell->m_rect.right;
    }
    visited.assign(1, this);
    for (const CLCDChar* cell = m_combination.GetBelow(); cell && !Seen(visited, cell);
         cell = cell->m_combination.GetBelow())
        result.bottom = cell->m_rect.bottom;
    return result;
}

void CLCDChar::ClearCombination() {
    if (CLCDChar* above = m_combination.GetAbove())
        above->m_combination.ClearBelow();
    if (CLCDChar* below = m_combination.GetBelow())
        below->m_combination.ClearAbove();
    if (CLCDChar* left = m_combination.GetLeft())
        left->m_combination.ClearRight();
    if (CLCDChar* right = m_combination.GetRight())
        right->m_combination.ClearLeft();
    m_combination.Reset();
}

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

bool CLCDChar::FillBackground(QPainter& painter) const {
    if (IsContinuation() || !m_pPD)
        return true;
    painter.fillRect(ToQRect(GetPaintRect()), ColorFromRef(GetBackColor()));
    return true;
}

std::uint32_t CLCDChar::GetBackColor() const {
    return m_pPD ? m_pPD->GetFontBackColor() : 0;
}

std::uint32_t CLCDChar::GetTextColor() const {
    return m_pPD ? m_pPD->GetShownFontColor() : 0;
}

QString CLCDChar::GetFontName() const {
    return m_pPD ? m_pPD->GetCellFont() : QString();
}
