/*
 * Cuts received bytes into units at the front of a fixed buffer. NextCommand has MatchCommand look
 * the front bytes up in the set from GetCommandSet, and VariableLength measures the entries whose
 * table length is 0. NextCommand only reports a unit; the caller must Consume it before asking
 * again, or the same unit comes back.
 */
#include "CCommandBuffer.h"

#include <cstring>

// Zero is no valid length, so without an override MatchCommand drops a variable-length command.
int CCommandBuffer::VariableLength(int, const std::uint8_t*, int) const {
    return 0;
}

const CCommandSet* CCommandBuffer::GetCommandSet() const {
    return nullptr;
}

int CCommandBuffer::MatchCommand(const std::uint8_t* bytes, int available, int& length) const {
    const CCommandSet* set = GetCommandSet();
    if (!set)
        return kFrameText;
    const int number = set->Find(bytes, available);
    if (number < 0)
        return number;
    const int fixed = set->GetLength(number);
    if (fixed != 0) {
        if (available < fixed)
            return kFrameIncomplete;
        length = fixed;
        return number;
    }
    const int variable = VariableLength(number, bytes, available);
    if (variable == kFrameIncomplete || variable == kFrameDrop)
        return variable;
    // A rule that claims no bytes, or more than there are, would stall the
    // stream or read past it; its command is dropped instead.
    if (variable < 1 || variable > available)
        return kFrameDrop;
    length = variable;
    return number;
}

int CCommandBuffer::NextCommand(int& number, int& length) {
    const std::uint8_t* front = Begin();
    const int available = Size();
    if (available == 0)
        return 0;
    int commandLength = 0;
    const int match = MatchCommand(front, available, commandLength);
    if (match == kFrameIncomplete)
        return 0;
    if (match == kFrameText) {
        const CCommandSet* set = GetCommandSet();
        int run = 1;
        int ignored = 0;
        // A byte that begins no command is text without asking the rules.
        for (; run < available; ++run) {
            // An incomplete match also ends the run: a possible command start at the end of the
            // text stays buffered until later bytes decide it.
            if ((!set || set->CanBegin(front[run])) &&
                MatchCommand(front + run, available - run, ignored) != kFrameText)
                break;
        }
        number = kFrameText;
        length = run;
        return 1;
    }
    if (match == kFrameDrop) {
        number = kFrameDrop;
        // Only one byte goes, so framing tries again at the very next one.
        length = 1;
        return 1;
    }
    number = match;
    length = commandLength;
    return 1;
}

void CCommandBuffer::Consume(const std::uint8_t* position) {
    if (position <= m_pBegin)
        return;
    if (position >= m_pEnd) {
        Empty();
        return;
    }
    m_pBegin += position - m_pBegin;
}

int CCommandBuffer::Append(const std::uint8_t* bytes, int count) {
    if (!bytes || count <= 0)
        return 0;
    const int taken = count < FreeSpace() ? count : FreeSpace();
    std::uint8_t* const start = m_buffer.data();
    // FreeSpace also counts the gap before m_pBegin, so the tail can be too short: with 40 bytes
    // at 2000 to 2040, taking 20 would end at 2060, past 2048, so the 40 move to the front first.
    if (m_pEnd + taken > start + kCapacity) {
        const auto size = m_pEnd - m_pBegin;
        std::memmove(start, m_pBegin, static_cast<std::size_t>(size));
        m_pBegin = start;
        m_pEnd = start + size;
    }
    std::memcpy(m_pEnd, bytes, static_cast<std::size_t>(taken));
    m_pEnd += taken;
    return taken;
}
