/*
 * Keeps the cursor bar's visibility and rectangle, and paints or erases it. Show and
 * UpdatePosition change that state under the display lock and then ask the attached surface for a
 * frame; Draw later fills the stored rectangle.
 */
#include "CPdCursor.h"

#include "CPD.h"
#include "ColorRef.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr int kMaxBarHeight = 5;

// Passes a size because QRect's own corner form counts the right and bottom edges as inside.
QRect ToQRect(const Rect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}
} // namespace

int CPdCursor::BarHeight(int vertGap) {
    if (vertGap <= 1)
        return 1;
    // Half the gap, rounded up and capped: a gap of 3 gives 2, a gap of 12 gives 5.
    return std::min(vertGap / 2 + vertGap % 2, kMaxBarHeight);
}

Rect CPdCursor::BarRect(const Rect& cell, int vertGap) {
    return {cell.left, cell.bottom, cell.right, cell.bottom + BarHeight(vertGap)};
}

bool CPdCursor::Show(bool show) {
    if (!m_pPD) {
        m_bShow = show;
        return true;
    }
    // The painter reads the flag and the rect under the display lock.
    auto lock = m_pPD->LockDisplay();
    m_bShow = show;
    if (show)
        UpdatePosition();
    else
        Damage();
    return true;
}

void CPdCursor::UpdatePosition() {
    if (!m_pPD)
        return;
    auto lock = m_pPD->LockDisplay();
    const int index = m_pPD->GetCursorIndex();
    // An index outside the grid leaves the previous rectangle in place.
    if (index >= 0 && index <= m_pPD->GetLastCellIndex())
        m_rect = BarRect(m_pPD->GetCellRect(index), m_pPD->GetVertGap());
    Damage();
}

void CPdCursor::Damage() const {
    CDisplayDevice* surface = m_pPD ? m_pPD->GetDisplayWindow() : nullptr;
    if (!surface)
        return;
    surface->DamageCursor();
    surface->RequestFrame();
}

void CPdCursor::Draw(QPainter& painter) const {
    if (!m_bShow || !m_pPD)
        return;
    painter.fillRect(ToQRect(m_rect), ColorFromRef(m_pPD->GetShownFontColor()));
}

void CPdCursor::Erase(QPainter& painter, const Rect& rect) const {
    if (!m_pPD)
        return;
    // Takes the rectangle from the caller, so a place other than the current one can be cleared.
    painter.fillRect(ToQRect(rect), ColorFromRef(m_pPD->GetDisplayBackColor()));
}
