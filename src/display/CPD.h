#pragma once

#include "CBlinkThread.h"
#include "CDisplayDevice.h"
#include "CDisplayView.h"
#include "CLCDChar.h"
#include "CPDBottomScrollThread.h"
#include "CPDProperties.h"
#include "CPDTopScrollThread.h"
#include "CPdCursor.h"
#include "Rect.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <mutex>
#include <vector>

class CCommandBuffer;
class CTrace;

// The emulated pole display: a grid of cells with a cursor, a write mode,
// brightness, blinking and two marquee workers. Every command set derives
// from it. State changes happen under the display lock and mark the display
// surface damaged; the surface paints them on the GUI thread.
class CPD : public CDisplayView {
public:
    using Lock = std::unique_lock<CRecursiveMutex>;

    CPD();
    CPD(const CPD&) = delete;
    CPD& operator=(const CPD&) = delete;
    virtual ~CPD();
    // Every derived emulation calls this first in its destructor, so that no
    // worker runs while the object is taken apart.
    void StopWorkers();

    virtual void CancelClock() {}
    virtual bool StopScrolling();
    virtual int ClearDisplay();
    virtual bool DrawLines(int first, const QStringList& cells, int count, bool moveCursor);
    virtual int WriteLines(const QStringList& cells, int count);
    virtual int Redraw();
    virtual bool LayoutCells(bool presentNow, bool withGaps);
    // Whether the grid, with gaps, would lay out in a display area of this
    // size; nothing changes.
    bool FitsIn(int width, int height) const;
    virtual bool SetColumns(int count);
    virtual bool SetRows(int count);
    virtual void ResetInput() {}
    virtual bool SetCursorIndex(int index);
    virtual int WriteOverwriteMode(const QStringList& cells, int count);
    virtual int WriteScrollMode(const QStringList& cells, int count);
    virtual void SetBlinkPhase(bool hidden);
    virtual void ShowBanner();
    virtual void ProcessInput(const std::uint8_t* bytes, int length);
    virtual void ProcessText(const std::uint8_t* bytes, int length, int codePage);
    virtual void OnClockTick() {}
    // The framer that ProcessInput feeds; none in the base model.
    virtual const CCommandBuffer* GetCommandBuffer() const { return nullptr; }
    virtual CCommandBuffer* GetCommandBuffer() { return nullptr; }
    // The code page of the text the command set receives.
    virtual int GetCodePage() const { return 437; }
    // Tells trace of every unit that ProcessInput frames, in the order they
    // run; null stops it. The trace outlives the emulation or is detached first.
    void SetTrace(CTrace* trace);
    // Drops the unfinished command (ResetInput), telling trace, when there is
    // one, what it held.
    // Returns how many bytes of an unfinished command were dropped.
    int DropPendingInput(CTrace* trace);
    // Units run and bytes dropped by the command framing so far.
    std::uint64_t GetUnitCount() const;
    std::uint64_t GetDroppedCount() const;

    // Accessors of the display properties.
    int GetRows() const;
    int GetColumns() const;
    int GetCursorIndex() const;
    int GetVertGap() const;
    std::uint32_t GetDisplayBackColor() const;
    void SetDisplayBackColor(std::uint32_t color);
    std::uint32_t GetFontBackColor() const;
    void SetFontBackColor(std::uint32_t color);
    std::uint32_t GetFontColor() const;
    void SetFontColor(std::uint32_t color);
    std::uint32_t GetShownFontColor() const;
    bool SetFontName(const QString& name);
    QString GetCellFont() const;
    CPDProperties& GetProperties() { return m_props; }
    const CPDProperties& GetProperties() const { return m_props; }

    // Attachment.
    bool SetDisplayWindow(CDisplayDevice* surface);
    CDisplayDevice* GetDisplayWindow() const { return m_pDisplayWnd; }
    void NotifyInput();
    Rect GetCellRect(int index) const;
    Rect GetDisplayRect() const;

    // Cursor and modes.
    int SetWriteMode(int mode);
    int GetWriteMode() const;
    int SetBrightness(int level);
    bool MoveCursor(int index) { return SetCursorIndex(index); }
    void SetCursorVisible(bool on);
    bool IsCursorShown() const { return m_cursor.IsShown(); }
    void EnableBlink(bool on);
    // Whether the blink worker runs.
    bool IsBlinking() const { return m_blinkThread.IsRunning(); }
    // Whether blinking hides only the cells with the blink attribute; the
    // base model blinks every cell.
    virtual bool BlinksByAttribute() const { return false; }
    // Whether character and cell colours are exchanged over the whole display.
    virtual bool IsReverse() const { return false; }
    // The characters' brightness, in percent of their colour.
    int GetBrightnessPercent() const { return m_props.GetBrightnessPercent(); }
    void CarriageReturn();
    bool BackSpace();
    void CursorRight();
    void LineFeed();

    // Cells.
    int GetLastCellIndex() const;
    bool SetCellText(int index, const QString& text);
    QString GetCellText(int index) const;
    void ClearRow(int row);
    int CopyCellTexts(QStringList& array, int count, int first) const;
    int CopyCellsEndingAt(int last, QStringList& array, int count) const;
    void ScrollUp(int count, int last);
    bool WriteText(const QString& text);
    static int StripControlBytes(std::uint8_t* bytes, int length);
    static QString CenterText(const QString& text, int width);

    // Marquees.
    void StopTopMarquee();
    struct TouchedRows {
        bool upper = false;
        bool lower = false;
    };
    TouchedRows GetTouchedMarqueeRows(int first, int count) const;
    void StopMarqueesTouchedBy(int first, int count);
    bool WriteReachesLastRow(int first, int count) const;
    static bool HasSeparator(const QStringList& cells);
    void MarqueeTopText(const QStringList& cells, int count);
    void MarqueeTopTextOnce(const QStringList& cells, int count);
    CPDTopScrollThread& TopScroll() { return m_topScroll; }
    CPDBottomScrollThread& BottomScroll() { return m_bottomScroll; }
    CBlinkThread& BlinkThread() { return m_blinkThread; }
    CPdCursor& Cursor() { return m_cursor; }
    const CPdCursor& Cursor() const { return m_cursor; }

    // The display lock. Recursive, and always waited for: painting shares the
    // back buffer, so nothing may go on without it.
    Lock LockDisplay() const { return Lock(m_props.m_lock); }

    // For the painter, under the display lock.
    const std::vector<CLCDChar>& Cells() const { return m_cells; }

protected:
    // The eight cells "hh:mm:ss" of an emulation clock that shows `seconds`
    // after midnight, taken modulo a day.
    static QStringList ClockCells(std::int64_t seconds);
    // Marks cells [first, first + count) for repainting and asks for a frame.
    void DamageCells(int first, int count);
    void DamageAll();
    int CellCount() const { return static_cast<int>(m_cells.size()); }
    // Runs a write through the mode's writer; shared by the command sets.
    void StartTopMarquee(const QStringList& cells, int count, bool singlePass);

    CPDTopScrollThread m_topScroll;
    mutable CPDProperties m_props;
    CPDBottomScrollThread m_bottomScroll;
    CPdCursor m_cursor;
    CDisplayDevice* m_pDisplayWnd = nullptr;
    CBlinkThread m_blinkThread;
    std::vector<CLCDChar> m_cells;

private:
    Hold HoldForReading() const override { return LockDisplay(); }
    const std::vector<CLCDChar>& ViewCells() const override { return m_cells; }
    const CPdCursor& ViewCursor() const override { return m_cursor; }
    std::uint32_t ViewBackColor() const override { return GetDisplayBackColor(); }
    void ForgetDevice(const CDisplayDevice* device) override;
};
