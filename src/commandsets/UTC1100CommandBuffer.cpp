#include "UTC1100CommandBuffer.h"

#include <iterator>

// Position is the command number.
const CommandPattern UTC1100CommandBuffer::UTC_SD_TABLE[kStandardCount] = {
    {{0x04}, 1, 2},       // 0  brightness
    {{0x08}, 1, 1},       // 1  back space
    {{0x09}, 1, 1},       // 2  cursor right
    {{0x0A}, 1, 1},       // 3  line feed
    {{0x0D}, 1, 1},       // 4  carriage return
    {{0x10}, 1, 2},       // 5  move cursor
    {{0x11}, 1, 1},       // 6  overwrite mode
    {{0x12}, 1, 1},       // 7  vertical scroll mode
    {{0x1B, 0x64}, 2, 2}, // 8  to the enhanced table
    {{0x1F}, 1, 1},       // 9  clear display
    {{0x1C}, 1, 1},       // 10 blink attribute on
    {{0x1D}, 1, 1},       // 11 blink attribute off
    {{0x18}, 1, 1},       // 12 clear to end of row
    {{0x19}, 1, 1},       // 13 clear to end of display
    {{0x1E}, 1, 1},       // 14 clear display
    {{0x13}, 1, 1},       // 15 cursor on
    {{0x14}, 1, 1},       // 16 cursor off
};

const CommandPattern UTC1100CommandBuffer::UTC_EN_TABLE[kEnhancedCount] = {
    {{0x1B, 0x75, 0x41}, 3, 0}, // 0 upper line
    {{0x1B, 0x75, 0x42}, 3, 0}, // 1 lower line
    {{0x1B, 0x75, 0x44}, 3, 0}, // 2 repeating marquee
    {{0x1B, 0x75, 0x45}, 3, 0}, // 3 clock
    {{0x1B, 0x75, 0x46}, 3, 0}, // 4 single-pass marquee
    {{0x21, 0x23, 0x39}, 3, 0}, // 5 whole display
    {{0x1B, 0x1E}, 2, 2},       // 6 to the standard table
    {{0x0F}, 1, 1},             // 7 ignored
    {{0x0E}, 1, 1},             // 8 ignored
};

// What each entry of the tables is, in the trace's words (see CommandNames).
const char* const UTC1100CommandBuffer::UTC_SD_NAMES[kStandardCount] = {
    "brightness {1}",          // 0
    "back space",              // 1
    "cursor right",            // 2
    "line feed",               // 3
    "carriage return",         // 4
    "cursor to {1:cell}",      // 5
    "overwrite mode",          // 6
    "vertical scroll mode",    // 7
    "to the enhanced table",   // 8
    "clear display",           // 9
    "blink attribute on",      // 10
    "blink attribute off",     // 11
    "clear to end of row",     // 12
    "clear to end of display", // 13
    "clear display",           // 14
    "cursor on",               // 15
    "cursor off",              // 16
};

const char* const UTC1100CommandBuffer::UTC_EN_NAMES[kEnhancedCount] = {
    "upper line {text:3:1}",          // 0
    "lower line {text:3:1}",          // 1
    "repeating marquee {text:3:1}",   // 2
    "clock {text:3:1}",               // 3
    "single-pass marquee {text:3:1}", // 4
    "whole display {text:3:1}",       // 5
    "to the standard table",          // 6
    "ignored",                        // 7
    "ignored",                        // 8
};

UTC1100CommandBuffer::UTC1100CommandBuffer()
    : m_standardSet(UTC_SD_TABLE, UTC_SD_NAMES, kStandardCount, 0x65),
      m_enhancedSet(UTC_EN_TABLE, UTC_EN_NAMES, kEnhancedCount, 0x76) {}

const CCommandSet* UTC1100CommandBuffer::GetCommandSet() const {
    return IsEnhanced() ? &m_enhancedSet : &m_standardSet;
}

int UTC1100CommandBuffer::LongestOpenForm(int number) {
    static constexpr int kLongest[] = {20, 20, 40, 8, 40, 40};
    if (number < 0 || number >= static_cast<int>(std::size(kLongest)))
        return 0;
    return kLongest[number];
}

int UTC1100CommandBuffer::VariableLength(int number, const std::uint8_t* bytes,
                                         int available) const {
    const int longest = IsEnhanced() ? LongestOpenForm(number) : 0;
    if (longest == 0)
        return kFrameDrop;
    for (int i = 0; i < available; ++i) {
        if (bytes[i] == 0x0D || (i >= 1 && bytes[i] == 0x0A))
            return i + 1;
    }
    return available > longest ? kFrameDrop : kFrameIncomplete;
}
