#include "CCommandSet.h"

CCommandSet::CCommandSet(const CommandPattern* patterns, int count, std::uint8_t maxFirstByte)
    : m_pPatterns(patterns), m_nCount(patterns ? count : 0), m_nMaxFirstByte(maxFirstByte) {
    for (int i = 0; i < m_nCount; ++i) {
        const CommandPattern& entry = m_pPatterns[i];
        // A byte above the highest first byte is never looked up, so it can begin nothing.
        if (entry.patternLength > 0 && entry.pattern[0] <= m_nMaxFirstByte)
            m_firstBytes.set(entry.pattern[0]);
    }
}

int CCommandSet::Find(const std::uint8_t* bytes, int available) const {
    if (available <= 0 || !CanBegin(bytes[0]))
        return kFrameText;
    for (int number = 0; number < m_nCount; ++number) {
        const CommandPattern& entry = m_pPatterns[number];
        const int length = entry.patternLength > 4 ? 4 : entry.patternLength;
        if (length == 0)
            continue;
        int j = 0;
        for (; j < length; ++j) {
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
