#pragma once

#include "CPD.h"
#include "VNTCommandBuffer.h"

#include <QDateTime>

// The native command set: single control bytes, their four-byte escape
// forms, marquee commands carrying a text, and a clock on the last row.
class CVNTPD : public CPD {
public:
    CVNTPD();
    ~CVNTPD() override;

    void CancelClock() override;
    void ResetInput() override;
    void ProcessInput(const std::uint8_t* bytes, int length) override;
    const CCommandBuffer* GetCommandBuffer() const override { return &m_commandBuffer; }
    CCommandBuffer* GetCommandBuffer() override { return &m_commandBuffer; }
    void OnClockTick() override;

    void Dispatch(int number, const std::uint8_t* bytes, int length);
    void EnterClockMode(bool on);
    void LeaveClockIfLastRow(int row);
    void SetClock(int hours, int minutes);
    bool IsClockMode() const { return m_bClockMode; }

    // Splits a message marquee's cells into messages: at separators, or
    // word-wrapped into lines of about one row.
    static QStringList SplitMessages(const QStringList& cells, int columns);

protected:
    // The local time; tests move it.
    virtual QDateTime Now() const;

private:
    // The cell strings of a command's text, cut to the text scratch area.
    QStringList ExtractText(int number, const std::uint8_t* bytes, int length) const;

    VNTCommandBuffer m_commandBuffer;
    CCommandBuffer::Scratch m_scratch{};
    bool m_bClockMode = false;
    QDateTime m_dtClockSetAt;
    int m_nClockStartSeconds = 0; // time of day the clock was set to
};
