#pragma once

#include "Rect.h"

#include <atomic>

class CPD;
class QPainter;

// The write cursor: a steady bar of the text colour in the gap under the cell
// at the cursor index. Changes only mark the cursor damaged; the display
// surface erases the bar it drew last and draws the current one.
class CPdCursor {
public:
    CPdCursor() = default;
    CPdCursor(const CPdCursor&) = delete;
    CPdCursor& operator=(const CPdCursor&) = delete;

    void SetPD(CPD* pd) { m_pPD = pd; }
    // Switching on places the bar at the cursor index first.
    bool Show(bool show);
    bool IsShown() const { return m_bShow; }
    // Places the bar under the cell at the cursor index; an index outside the
    // cells leaves it where it was.
    void UpdatePosition();
    // Under the display lock.
    Rect GetRect() const { return m_rect; }

    // The painter's side, under the display lock.
    void Draw(QPainter& painter) const;
    void Erase(QPainter& painter, const Rect& rect) const;

    // Bar height for a row gap: 1 up to a gap of 1, else half the gap
    // rounded up, at most 5.
    static int BarHeight(int vertGap);
    static Rect BarRect(const Rect& cell, int vertGap);

private:
    void Damage() const;

    Rect m_rect;
    CPD* m_pPD = nullptr;
    std::atomic<bool> m_bShow{false};
};
