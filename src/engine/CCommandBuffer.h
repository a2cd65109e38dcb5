#pragma once

#include "CCommandSet.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>

// Accumulates received bytes and frames them into units: commands of the
// emulated command set, runs of text, and single dropped bytes.
class CCommandBuffer {
public:
    static constexpr int kCapacity = 2048;
    // A scratch copy large enough for any unit the framer can deliver.
    using Scratch = std::array<std::uint8_t, kCapacity>;

    CCommandBuffer() = default;
    CCommandBuffer(const CCommandBuffer&) = delete;
    CCommandBuffer& operator=(const CCommandBuffer&) = delete;
    virtual ~CCommandBuffer() = default;

    // Length of the variable-length command `number` at `bytes` (terminator
    // included), kFrameIncomplete or kFrameDrop.
    virtual int VariableLength(int number, const std::uint8_t* bytes, int available) const;
    virtual int MatchCommand(const std::uint8_t* bytes, int available, int& length) const;
    virtual const CCommandSet* GetCommandSet() const;
    // 1 with the unit at the front of the buffer, 0 when nothing can run now.
    virtual int NextCommand(int& number, int& length);

    // Sees every unit just before it runs, while the table that framed it is
    // still the current one (the trace). None by default, which costs a test
    // per unit.
    using Observer = std::function<void(int number, const std::uint8_t* bytes, int length)>;
    void SetObserver(Observer observer) { m_observer = std::move(observer); }

    // Discards the buffered bytes before `position`.
    void Consume(const std::uint8_t* position);

    // Appends as much of the chunk as fits and returns how many bytes were taken.
    int Append(const std::uint8_t* bytes, int count);
    void Empty() { m_pBegin = m_pEnd = m_buffer.data(); }

    const std::uint8_t* Begin() const { return m_pBegin; }
    const std::uint8_t* End() const { return m_pEnd; }
    int Size() const { return static_cast<int>(m_pEnd - m_pBegin); }
    int FreeSpace() const { return kCapacity - Size(); }

    // Units run and bytes dropped to keep the stream moving, since the
    // buffer was made.
    std::uint64_t UnitCount() const { return m_nUnits; }
    std::uint64_t DroppedCount() const { return m_nDropped; }

    // The driving loop every emulation follows: append, then hand each unit,
    // already removed from the buffer, to `dispatch(number, bytes, length)`.
    // A chunk larger than the free space is taken in parts, framing what is
    // buffered before appending the rest, so the buffer is never overrun.
    template <typename Dispatch>
    void Feed(const std::uint8_t* bytes, int count, Scratch& scratch, Dispatch&& dispatch);

private:
    // Executes every unit that is ready; returns how many ran.
    template <typename Dispatch> int Drain(Scratch& scratch, Dispatch& dispatch);

    Observer m_observer;
    std::uint64_t m_nUnits = 0;
    std::uint64_t m_nDropped = 0;
    std::array<std::uint8_t, kCapacity> m_buffer{};
    // The buffered bytes are [m_pBegin, m_pEnd): consuming moves the front
    // instead of the rest, and appending moves them back only when needed.
    std::uint8_t* m_pBegin = m_buffer.data();
    std::uint8_t* m_pEnd = m_buffer.data();
};

template <typename Dispatch> int CCommandBuffer::Drain(Scratch& scratch, Dispatch& dispatch) {
    int ran = 0;
    int number = 0;
    int length = 0;
    while (NextCommand(number, length)) {
        std::copy(Begin(), Begin() + length, scratch.begin());
        Consume(Begin() + length);
        if (m_observer)
            m_observer(number, scratch.data(), length);
        dispatch(number, scratch.data(), length);
        ++ran;
        ++m_nUnits;
    }
    return ran;
}

template <typename Dispatch>
void CCommandBuffer::Feed(const std::uint8_t* bytes, int count, Scratch& scratch,
                          Dispatch&& dispatch) {
    while (count > 0) {
        const int taken = Append(bytes, count);
        bytes += taken;
        count -= taken;
        Drain(scratch, dispatch);
        if (count > 0 && FreeSpace() == 0) {
            // Only a rule that lets one command wait for the whole buffer gets
            // here; its first byte is dropped so the stream keeps moving.
            scratch[0] = *Begin();
            Consume(Begin() + 1);
            ++m_nDropped;
            if (m_observer)
                m_observer(static_cast<int>(kFrameDrop), scratch.data(), 1);
            dispatch(static_cast<int>(kFrameDrop), scratch.data(), 1);
        }
    }
}
