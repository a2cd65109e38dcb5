#pragma once

#include "CCommandBuffer.h"

// Framing for the UTC1100 command set, which has two tables: the standard one
// of single control bytes and the enhanced one of line commands carrying a
// text up to a carriage return. The owner selects the table between units.
class UTC1100CommandBuffer : public CCommandBuffer {
public:
    static constexpr int kStandardCount = 17;
    static constexpr int kEnhancedCount = 9;
    static const CommandPattern UTC_SD_TABLE[kStandardCount];
    static const CommandPattern UTC_EN_TABLE[kEnhancedCount];
    static const char* const UTC_SD_NAMES[kStandardCount];
    static const char* const UTC_EN_NAMES[kEnhancedCount];
    static const char* const UTC_SD_EXPLANATIONS[kStandardCount];
    static const char* const UTC_EN_EXPLANATIONS[kEnhancedCount];
    // What the command reference says of each table as a whole.
    static const char* const kStandardAbout;
    static const char* const kEnhancedAbout;

    UTC1100CommandBuffer();

    const CCommandSet* GetCommandSet() const override;
    const CCommandSet& StandardSet() const { return m_standardSet; }
    const CCommandSet& EnhancedSet() const { return m_enhancedSet; }
    int VariableLength(int number, const std::uint8_t* bytes, int available) const override;

    void SetEnhanced(int enhanced) { m_bEnhanced = enhanced ? 1 : 0; }
    bool IsEnhanced() const { return m_bEnhanced == 1; }

    // How many bytes a line command may hold, pattern included, while its
    // terminator is still missing; 0 for a number without a text.
    static int LongestOpenForm(int number);

private:
    int m_bEnhanced = 0;
    CCommandSet m_standardSet;
    CCommandSet m_enhancedSet;
};
