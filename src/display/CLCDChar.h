#pragma once

#include "CCharCombination.h"
#include "Rect.h"

#include <QImage>
#include <QString>

#include <cstdint>

class CPD;
class CFontCache;
class QPainter;

// One character position of the display. A value type kept in the display
// model's array: changing it paints nothing; the display surface paints the
// cells that the model marks damaged, asking the owner for face and colours
// at every paint.
class CLCDChar {
public:
    CLCDChar() = default;
    // Copies rect, owner, text and both flags; the links stay empty, since the
    // source's neighbours are not the copy's.
    CLCDChar(const CLCDChar& other);
    // Takes text, owner, rect and blink attribute; keeps this cell's hidden
    // flag and links, so a fresh layout does not undo the blink phase.
    CLCDChar& operator=(const CLCDChar& other);
    ~CLCDChar() = default;

    Rect GetRect() const { return m_rect; }
    bool SetRect(const Rect& rect);
    bool SetOwner(CPD* owner);
    CPD* GetOwner() const { return m_pPD; }

    QString GetText() const { return m_strText; }
    // Whether the cell's text is text. On the writers' hot path: no copy,
    // and a cell's usual single character is compared in place.
    bool HasText(const QString& text) const {
        const qsizetype size = m_strText.size();
        if (size != text.size())
            return false;
        if (size == 1)
            return m_strText.front() == text.front();
        return m_strText == text;
    }
    void ClearText() { m_strText.clear(); }
    bool SetText(const QString& text);
    // Empty text, blink attribute off, text visible.
    void Clear();

    void SetHidden(bool hidden) { m_bHidden = hidden; }
    bool IsHidden() const { return m_bHidden; }
    // Switching blinking off also makes the text visible.
    void SetBlink(bool blink);
    bool IsBlink() const { return m_bBlink; }

    CCharCombination& GetCombination() { return m_combination; }
    const CCharCombination& GetCombination() const { return m_combination; }
    bool IsContinuation() const;
    // The area the cell paints: its own rect grown over the cells that
    // continue it; empty for a continuation, which its anchor paints over.
    Rect GetPaintRect() const;
    // Unlinks the cell from its neighbours on both sides.
    void ClearCombination();

    // Painting. A cell without an owner has no colours and paints nothing.
    // Gives the picture the cell's paint rect now shows pixel for pixel, when
    // it was painted as one (see CFontCache::CellImage); else a null image.
    QImage Draw(QPainter& painter, CFontCache& fonts) const;
    bool DrawCharacter(const QString& face, QPainter& painter, CFontCache& fonts,
                       QImage* shown = nullptr) const;
    bool FillBackground(QPainter& painter) const;

    std::uint32_t GetBackColor() const;
    std::uint32_t GetTextColor() const;
    QString GetFontName() const;

private:
    Rect m_rect;
    CPD* m_pPD = nullptr;
    QString m_strText;
    bool m_bHidden = false;
    bool m_bBlink = false;
    CCharCombination m_combination;
};
