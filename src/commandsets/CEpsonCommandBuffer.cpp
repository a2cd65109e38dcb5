#include "CEpsonCommandBuffer.h"

// Position is the command number; the trailing all-zero entry is not counted.
const CommandPattern CEpsonCommandBuffer::kTable[kCommandCount + 1] = {
    {{0x09}, 1, 1},       // 0  cursor right
    {{0x08}, 1, 1},       // 1  cursor left
    {{0x1F, 0x0A}, 2, 2}, // 2  cursor up
    {{0x0A}, 1, 1},       // 3  cursor down
    {{0x1F, 0x0D}, 2, 2}, // 4  cursor to the right end of the row
    {{0x0D}, 1, 1},       // 5  cursor to the left end of the row
    {{0x0B}, 1, 1},       // 6  cursor home
    {{0x1F, 0x42}, 2, 2}, // 7  cursor to the bottom-right cell
    {{0x1F, 0x24}, 2, 4}, // 8  cursor to a position
    {{0x0C}, 1, 1},       // 9  clear the window
    {{0x18}, 1, 1},       // 10 clear the cursor's row
    {{0x1F, 0x45}, 2, 3}, // 11 blink
    {{0x1B, 0x40}, 2, 2}, // 12 initialise
    {{0x1B, 0x25}, 2, 2}, // 13 no effect
    {{0x1B, 0x26}, 2, 2}, // 14 no effect
    {{0x1B, 0x3F}, 2, 2}, // 15 no effect
    {{0x1B, 0x74}, 2, 2}, // 16 no effect
    {{0x1B, 0x52}, 2, 3}, // 17 no effect
    {{0x1F, 0x01}, 2, 2}, // 18 overwrite mode
    {{0x1F, 0x02}, 2, 2}, // 19 vertical scroll mode
    {{0x1F, 0x03}, 2, 2}, // 20 horizontal scroll mode
    {{0x1B, 0x57}, 2, 0}, // 21 set or cancel the window
    {{0x1B, 0x3D}, 2, 3}, // 22 no effect
    {{0x1F, 0x3A}, 2, 2}, // 23 start or end a macro definition
    {{0x1F, 0x5E}, 2, 4}, // 24 run the macro
    {{0x1F, 0x40}, 2, 2}, // 25 no effect
    {{0x1F, 0x54}, 2, 4}, // 26 set the clock and show it
    {{0x1F, 0x55}, 2, 2}, // 27 show the clock
    {{0x1F, 0x58}, 2, 3}, // 28 brightness
    {{0x1F, 0x72}, 2, 3}, // 29 reverse display
    {{0x1F, 0x2E}, 2, 3}, // 30 no effect
    {{0x1F, 0x2C}, 2, 3}, // 31 no effect
    {{0x1F, 0x3B}, 2, 3}, // 32 no effect
    {{0x1F, 0x23}, 2, 4}, // 33 no effect
    {{0x1F, 0x76}, 2, 2}, // 34 no effect
    {{0x1F, 0x43}, 2, 3}, // 35 cursor off (0) or on (1)
    {{0}, 0, 0},
};

// What each entry of the table is, in the trace's words (see CommandNames).
const char* const CEpsonCommandBuffer::kNames[kCommandCount] = {
    "cursor right",                       // 0
    "cursor left",                        // 1
    "cursor up",                          // 2
    "cursor down",                        // 3
    "cursor to the right end of the row", // 4
    "cursor to the left end of the row",  // 5
    "cursor home",                        // 6
    "cursor to the bottom-right cell",    // 7
    "cursor to column {2} row {3}",       // 8
    "clear the window",                   // 9
    "clear the cursor's row",             // 10
    "blink {2}",                          // 11
    "initialise",                         // 12
    "no effect",                          // 13
    "no effect",                          // 14
    "no effect",                          // 15
    "no effect",                          // 16
    "no effect",                          // 17
    "overwrite mode",                     // 18
    "vertical scroll mode",               // 19
    "horizontal scroll mode",             // 20
    "window {2}, {3}",                    // 21
    "no effect",                          // 22
    "start or end a macro definition",    // 23
    "run the macro {2}, {3}",             // 24
    "no effect",                          // 25
    "set the clock {2}:{3}",              // 26
    "show the clock",                     // 27
    "brightness {2}",                     // 28
    "reverse display {2}",                // 29
    "no effect",                          // 30
    "no effect",                          // 31
    "no effect",                          // 32
    "no effect",                          // 33
    "no effect",                          // 34
    "cursor {2:onoff}",                   // 35
};

CEpsonCommandBuffer::CEpsonCommandBuffer() : m_commandSet(kTable, kNames, kCommandCount, 0x5A) {}

int CEpsonCommandBuffer::VariableLength(int number, const std::uint8_t* bytes,
                                        int available) const {
    if (number != kWindowCommand)
        return kFrameDrop;
    if (available < 4)
        return kFrameIncomplete;
    const std::uint8_t m = bytes[3];
    if (m == 0x01 || m == 0x31)
        return available < 8 ? kFrameIncomplete : 8;
    return 4;
}
