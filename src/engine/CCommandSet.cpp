/*
 * Finds which entry of a static command table the received bytes begin with. The constructor
 * groups the entry numbers by first byte with a counting sort, and Find walks only the group of
 * the byte it is given. The number it returns is the key to GetLength, GetName and GetExplanation.
 * The tables are kept as pointers, so they must outlive the set.
 */
#include "CCommandSet.h"

#include <algorithm>

CCommandSet::CCommandSet(const CommandPattern* patterns, const char* const* names, int count,
                         std::uint8_t maxFirstByte, const char* const* explanations)
    : m_pPatterns(patterns), m_pNames(names), m_pExplanations(explanations),
      m_nCount(patterns ? count : 0), m_nMaxFirstByte(maxFirstByte) {
    // A byte above the highest first byte is never looked up, so it can begin nothing.
    const auto searched = [this](const CommandPattern& entry) {
        return entry.patternLength > 0 && entry.pattern[0] <= m_nMaxFirstByte;
    };
    std::array<std::uint16_t, 256> perByte{};
    for (int i = 0; i < m_nCount; ++i) {
        if (searched(m_pPatterns[i]))
            ++perByte[m_pPatterns[i].pattern[0]];
    }
    // Running sums give each byte its slice: with two entries on 0x1B and one on 0x1F, the slices
    // are 0 to 2 and 2 to 3, and the other bytes get empty ones.
    for (int b = 0; b < 256; ++b)
        m_firstStart[b + 1] = static_cast<std::uint16_t>(m_firstStart[b] + perByte[b]);
    m_byFirst.resize(m_firstStart[256]);
    std::array<std::uint16_t, 256> next{};
    std::copy(m_firstStart.begin(), m_firstStart.end() - 1, next.begin());
    // Going upwards keeps table order within a slice, which Find relies on.
    for (int i = 0; i < m_nCount; ++i) {
        if (searched(m_pPatterns[i]))
            m_byFirst[next[m_pPatterns[i].pattern[0]]++] = static_cast<std::uint16_t>(i);
    }
}

int CCommandSet::Find(const std::uint8_t* bytes, int available) const {
    if (available <= 0 || !CanBegin(bytes[0]))
        return kFrameText;
    // Entries with another first byte fail on their first byte, so only
    // those that share it are walked, in table order: the first match wins.
    const int end = m_firstStart[bytes[0] + 1];
    for (int k = m_firstStart[bytes[0]]; k < end; ++k) {
        const int number = m_byFirst[static_cast<std::size_t>(k)];
        const CommandPattern& entry = m_pPatterns[number];
        const int length = entry.patternLength > 4 ? 4 : entry.patternLength;
        int j = 1;
        for (; j < length; ++j) {
            // This ends the search before later entries are tried, so a longer pattern placed
            // first holds back a shorter one it starts with until more bytes arrive.
            if (j >= available)
                return kFrameIncomplete; // every available byte agreed so far
            if (bytes[j] != entry.pattern[j])
                break;
        }
        if (j == length)
            return number;
    }
    return kFrameText;
}

int CCommandSet::GetLength(int number) const {
    if (number < 0 || number >= m_nCount)
        return -1;
    return m_pPatterns[number].totalLength;
}

const char* CCommandSet::GetName(int number) const {
    // The list and a single name may each be null; the caller gets an empty string either way.
    if (!m_pNames || number < 0 || number >= m_nCount || !m_pNames[number])
        return "";
    return m_pNames[number];
}

const char* CCommandSet::GetExplanation(int number) const {
    if (!m_pExplanations || number < 0 || number >= m_nCount || !m_pExplanations[number])
        return "";
    return m_pExplanations[number];
}
