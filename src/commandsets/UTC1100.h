#pragma once

#include "CPD.h"
#include "UTC1100CommandBuffer.h"

#include <QDateTime>
#include <QTime>

#include <atomic>

// The UTC1100 command set. Its standard variant writes text through the
// display model under single-byte controls; its enhanced variant writes whole
// lines, runs a marquee on the upper line and shows a clock, and ignores plain
// text. Either variant can switch to the other's table and back. Characters
// can carry a blink attribute; only those cells blink.
class UTC1100 : public CPD {
public:
    enum Variant { SD = 0, EN = 1 };

    explicit UTC1100(Variant variant = SD);
    ~UTC1100() override;

    int ClearDisplay() override;
    // Every cell written also takes the current blink attribute.
    bool DrawLines(int first, const QStringList& cells, int count, bool moveCursor) override;
    void ResetInput() override;
    // Hides or shows only the cells that carry the blink attribute.
    void SetBlinkPhase(bool hidden) override;
    bool BlinksByAttribute() const override { return true; }
    void ShowBanner() override;
    void ProcessInput(const std::uint8_t* bytes, int length) override;
    const CCommandBuffer* GetCommandBuffer() const override { return &m_commandBuffer; }
    CCommandBuffer* GetCommandBuffer() override { return &m_commandBuffer; }
    void OnClockTick() override;

    void Dispatch(int number, const std::uint8_t* bytes, int length);
    // Both return 1 for a unit that did something, 0 for one that is ignored.
    int DispatchStandard(int number, const std::uint8_t* bytes, int length);
    int DispatchEnhanced(int number, const std::uint8_t* bytes, int length);

    // Fill one row, or the display, from its first cell: 0x0F and 0x0E switch
    // the blink attribute of the characters that follow, every other byte is a
    // character in code page 437, and the cells after the text are blanked.
    // False when nothing could be written.
    bool WriteRowText(int row, const std::uint8_t* bytes, int count);
    bool WriteScreenText(const std::uint8_t* bytes, int count);
    bool ClearToEndOfRow();
    bool ClearToEndOfDisplay();

    void EnterClockMode(bool on);
    // Remembers the values even when they are invalid; valid ones start the clock.
    int SetClock(int hours, int minutes);
    void LeaveClockIfLastRow();

    Variant GetVariant() const { return m_bVariantEN ? EN : SD; }
    bool IsEnhanced() const { return m_commandBuffer.IsEnhanced(); }
    bool IsClockMode() const { return m_bClockMode; }
    bool IsBlinkAttr() const { return m_bBlinkAttr.load(); }
    int GetLastHours() const { return m_nLastHours; }
    int GetLastMinutes() const { return m_nLastMinutes; }

protected:
    // The local time; tests move it.
    virtual QDateTime Now() const;

private:
    // Writes the cells [first, end) from the bytes under one batch.
    bool WriteCells(int first, int end, const std::uint8_t* bytes, int count);
    void DispatchClock(const std::uint8_t* text, int count);

    UTC1100CommandBuffer m_commandBuffer;
    CCommandBuffer::Scratch m_scratch{};
    int m_nLastHours = -1;
    int m_nLastMinutes = -1;
    bool m_bClockMode = false;
    QTime m_dtClockStart{0, 0};
    QDateTime m_dtClockSetAt;
    // Read by the marquee worker, which writes through DrawLines.
    std::atomic<bool> m_bBlinkAttr{false};
    bool m_bSavedCursor = true;
    int m_bVariantEN = 0;
};
