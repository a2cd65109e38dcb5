#pragma once

#include "CommandPattern.h"

#include <array>
#include <cstdint>
#include <vector>

// A static command table. An entry's position is its command number. Each
// entry has a name beside it, in words, for the trace (see CommandNames), and
// an explanation for the command reference: what the command does and what
// its parameters mean, {N} standing for byte N of the command.
class CCommandSet {
public:
    CCommandSet(const CommandPattern* patterns, const char* const* names, int count,
                std::uint8_t maxFirstByte, const char* const* explanations = nullptr);

    // Command number, kFrameText or kFrameIncomplete for the bytes at `bytes`.
    int Find(const std::uint8_t* bytes, int available) const;
    // Total length of entry `number` (0 = variable), or -1 for a number outside the table.
    int GetLength(int number) const;

    // True when `byte` begins at least one pattern; a text byte is answered
    // without walking the table.
    bool CanBegin(std::uint8_t byte) const { return m_firstStart[byte + 1] != m_firstStart[byte]; }

    int GetCount() const { return m_nCount; }
    // The name of entry `number`; empty for a number outside the table or an
    // entry without one.
    const char* GetName(int number) const;
    // The explanation of entry `number`; empty when there is none.
    const char* GetExplanation(int number) const;
    // The entries themselves, GetCount() of them.
    const CommandPattern* GetPatterns() const { return m_pPatterns; }
    std::uint8_t GetMaxFirstByte() const { return m_nMaxFirstByte; }

private:
    const CommandPattern* m_pPatterns;
    const char* const* m_pNames;
    const char* const* m_pExplanations;
    int m_nCount;
    std::uint8_t m_nMaxFirstByte;
    // The entries that begin with each byte, in table order: entries
    // m_byFirst[m_firstStart[b]] up to m_byFirst[m_firstStart[b + 1]].
    std::array<std::uint16_t, 257> m_firstStart{};
    std::vector<std::uint16_t> m_byFirst;
};
