/*
 * Holds one cell's text, rectangle, flags and links, and works out the area it paints. An anchor,
 * a cell with nothing linked on its left or above, grows its rectangle over the cells it leads to;
 * a continuation yields an empty one. Colours and font name are fetched from the owner on request,
 * so a change there needs no update here. The setters neither lock nor report damage; that is left
 * to the caller.
 */
#include "CLCDChar.h"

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
        // A neighbour that does not point back is no part of the enlarged character, so the right
        // edge stays in front of it.
        if (!cell->m_combination.HasLeft())
            break;
        result.right = cell->m_rect.right;
    }
    // The downward walk starts again from this cell and moves only the bottom edge.
    visited.assign(1, this);
    for (const CLCDChar* cell = m_combination.GetBelow(); cell && !Seen(visited, cell);
         cell = cell->m_combination.GetBelow())
        result.bottom = cell->m_rect.bottom;
    return result;
}

void CLCDChar::ClearCombination() {
    // The neighbours' links back go first, because Reset drops the pointers needed to reach them.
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

bool CLCDChar::FillBackground(QPainter& painter) const {
    // The anchor's fill already covers a continuation, so skipping it still counts as success.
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
