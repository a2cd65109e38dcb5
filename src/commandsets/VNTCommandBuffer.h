#pragma once

#include "CCommandBuffer.h"

// Framing for the native command set.
class VNTCommandBuffer : public CCommandBuffer {
public:
    static constexpr int kCommandCount = 35;
    // A variable-length command with this many bytes and no terminator is abandoned.
    static constexpr int kVariableLimit = 48;

    VNTCommandBuffer();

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
