#pragma once

#include "CCommandBuffer.h"

// Framing for the Epson customer-display command set.
class CEpsonCommandBuffer : public CCommandBuffer {
public:
    static constexpr int kCommandCount = 36;
    static constexpr int kCursorCommand = 35;
    static constexpr int kWindowCommand = 21;

    CEpsonCommandBuffer();

    // Only the window command has a variable length: 4 bytes, or 8 when it
    // defines a window (m = 0x01 or 0x31).
    int VariableLength(int number, const std::uint8_t* bytes, int available) const override;
    const CCommandSet* GetCommandSet() const override { return &m_commandSet; }

    static const CommandPattern kTable[kCommandCount + 1];
    static const char* const kNames[kCommandCount];
    static const char* const kExplanations[kCommandCount];
    // What the command reference says of the set as a whole.
    static const char* const kAbout;

private:
    CCommandSet m_commandSet;
};
