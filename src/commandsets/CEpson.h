#pragma once

#include "CEpsonCommandBuffer.h"
#include "CEpsonMacroThread.h"
#include "CPD.h"
#include "Rect.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <array>
#include <cstdint>

// The Epson customer-display command set: text and cursor movement inside a
// window of cells, three write modes, a clock on the last row, blinking,
// brightness, reverse display and a macro that replays on a worker thread.
// The cursor is only a write position; its bar is never shown.
class CEpson : public CPD, public CEpsonMacroHost {
public:
    static constexpr int kMacroCapacity = 80;

    CEpson();
    ~CEpson() override;

    int ClearDisplay() override;
    bool LayoutCells(bool presentNow, bool withGaps) override;
    void ResetInput() override;
    void ProcessInput(const std::uint8_t* bytes, int length) override;
    const CCommandBuffer* GetCommandBuffer() const override { return &m_commandBuffer; }
    CCommandBuffer* GetCommandBuffer() override { return &m_commandBuffer; }
    void OnClockTick() override;

    // Executes one unit. delay is -1 for live input, or the character delay
    // in milliseconds of a replay. Always 1.
    int Dispatch(int number, const std::uint8_t* bytes, int length, int delay);

    // Window geometry. The window holds cell coordinates, 0-based, with right
    // and bottom inclusive. Rows and columns are relative to the window; the
    // lookups give -1 for an index outside the window's rows or columns.
    Rect GetWindow() const;
    int WindowCell(int row, int column) const;
    // The same for a window already read.
    int WindowCell(const Rect& window, int row, int column) const;
    int WindowRowOf(int index) const;
    int WindowColumnOf(int index) const;

    int WriteWindowText(const QStringList& cells, int count, int delay);
    bool ScrollWindow(bool up);
    void ShiftWindowRow(int row, bool left);
    // Blanks the rectangle, or the window when the rectangle is empty, then
    // sends the cursor home.
    bool ClearWindowRect(const Rect& rect);
    bool WindowHome();

    void EnterClockMode(bool on);
    bool SetClock(int hours, int minutes);
    void LeaveClockIfLastRow();
    bool IsClockMode() const;
    bool IsReverse() const override { return m_bReverse; }

    // The macro facility.
    bool RecordUnit(int number, const std::uint8_t* bytes, int length);
    void ReplayMacro(const std::uint8_t* bytes, int length, int delay) override;
    const std::uint8_t* GetMacroData() const override { return m_macro.data(); }
    int GetMacroLength() const override { return m_nMacroLength; }
    bool IsRecording() const { return m_bRecording; }
    CEpsonMacroThread& MacroThread() { return m_macroThread; }

protected:
    // The local time; tests move it.
    virtual QDateTime Now() const;

private:
    void CursorRight();
    void CursorLeft();
    void CursorUp();
    void CursorDown();
    void CursorTo(int x, int y);
    void ClearCursorRow();
    void SetWindow(int n, int m, const std::uint8_t* corners);
    void Blink(int n);
    // Asks the GUI thread to start or stop the blink worker, as the main
    // window's blink request would.
    void RequestBlink(bool on);
    void Brightness(int n);
    void Reverse(int n);
    void Initialise();
    void RunMacro(int n);

    Rect WholeDisplay() const;
    // Under the display lock; indices outside the cells are left alone.
    void CopyCell(int from, int to);
    void ClearCell(int index);
    QDateTime NowToTheSecond() const;

    CEpsonCommandBuffer m_commandBuffer;
    CCommandBuffer::Scratch m_scratch{};
    Rect m_rcWindow;
    // The clock: the time of day it was set to, in seconds, and when.
    int m_nClockStartSeconds = 0;
    QDateTime m_dtClockSetAt;
    bool m_bClockMode = false;
    bool m_bReverse = false;
    std::array<std::uint8_t, kMacroCapacity> m_macro{};
    int m_nMacroLength = 0;
    bool m_bRecording = false;
    CEpsonMacroThread m_macroThread;
    // Context of the queued blink requests; destroying it drops those not yet run.
    QObject m_blinkContext;
};
