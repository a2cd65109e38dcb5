#include "VNTCommandBuffer.h"

// Position is the command number; the trailing all-zero entry is not counted.
const CommandPattern VNTCommandBuffer::kTable[kCommandCount + 1] = {
    {{0x12}, 1, 1},                   // 0  vertical scroll mode
    {{0x11}, 1, 1},                   // 1  overwrite mode
    {{0x04}, 1, 2},                   // 2  brightness
    {{0x08}, 1, 1},                   // 3  back space
    {{0x09}, 1, 1},                   // 4  cursor right
    {{0x0A}, 1, 1},                   // 5  line feed
    {{0x0D}, 1, 1},                   // 6  carriage return
    {{0x10}, 1, 2},                   // 7  move cursor
    {{0x13}, 1, 1},                   // 8  cursor on
    {{0x14}, 1, 1},                   // 9  cursor off
    {{0x1F}, 1, 1},                   // 10 clear display
    {{0x05}, 1, 0},                   // 11 upper marquee
    {{0x03}, 1, 7},                   // 12 ignored
    {{0x1B, 0x06}, 2, 0},             // 13 lower marquee
    {{0x1B, 0x07}, 2, 0},             // 14 reversed upper marquee
    {{0x1B, 0x0B}, 2, 0},             // 15 reversed lower marquee
    {{0x1B, 0x1A}, 2, 7},             // 16 set clock
    {{0x1B, 0x15}, 2, 0},             // 17 upper messages, left
    {{0x1B, 0x16}, 2, 0},             // 18 lower messages, left
    {{0x1B, 0x13}, 2, 0},             // 19 upper messages, right
    {{0x1B, 0x14}, 2, 0},             // 20 lower messages, right
    {{0x1B, 0x04, 0x05, 0x07}, 4, 4}, // 21 vertical scroll mode
    {{0x1B, 0x04, 0x05, 0x0A}, 4, 4}, // 22 overwrite mode
    {{0x1B, 0x04, 0x05, 0x11}, 4, 5}, // 23 brightness
    {{0x1B, 0x04, 0x05, 0x19}, 4, 4}, // 24 back space
    {{0x1B, 0x04, 0x05, 0x1D}, 4, 4}, // 25 cursor right
    {{0x1B, 0x04, 0x05, 0x06}, 4, 4}, // 26 line feed
    {{0x1B, 0x04, 0x05, 0x0C}, 4, 4}, // 27 carriage return
    {{0x1B, 0x04, 0x05, 0x0F}, 4, 5}, // 28 move cursor
    {{0x1B, 0x04, 0x05, 0x1C}, 4, 4}, // 29 cursor on
    {{0x1B, 0x04, 0x05, 0x09}, 4, 4}, // 30 cursor off
    {{0x1B, 0x04, 0x05, 0x14}, 4, 4}, // 31 clear display
    {{0x1B, 0x04, 0x05, 0x16}, 4, 0}, // 32 upper marquee
    {{0x1B, 0x04, 0x05, 0x08}, 4, 4}, // 33 blink on
    {{0x1B, 0x04, 0x05, 0x12}, 4, 4}, // 34 blink off
    {{0}, 0, 0},
};

// What each entry of the table is, in the trace's words (see CommandNames).
const char* const VNTCommandBuffer::kNames[kCommandCount] = {
    "vertical scroll mode",              // 0
    "overwrite mode",                    // 1
    "brightness {1}",                    // 2
    "back space",                        // 3
    "cursor right",                      // 4
    "line feed",                         // 5
    "carriage return",                   // 6
    "cursor to {1:cell}",                // 7
    "cursor on",                         // 8
    "cursor off",                        // 9
    "clear display",                     // 10
    "upper marquee {text:1:1}",          // 11
    "ignored",                           // 12
    "lower marquee {text:2:1}",          // 13
    "reversed upper marquee {text:2:1}", // 14
    "reversed lower marquee {text:2:1}", // 15
    "set clock {chars:2:0}",             // 16
    "upper messages, left {text:2:1}",   // 17
    "lower messages, left {text:2:1}",   // 18
    "upper messages, right {text:2:1}",  // 19
    "lower messages, right {text:2:1}",  // 20
    "vertical scroll mode",              // 21
    "overwrite mode",                    // 22
    "brightness {4}",                    // 23
    "back space",                        // 24
    "cursor right",                      // 25
    "line feed",                         // 26
    "carriage return",                   // 27
    "cursor to {4:cell}",                // 28
    "cursor on",                         // 29
    "cursor off",                        // 30
    "clear display",                     // 31
    "upper marquee {text:4:4}",          // 32
    "blink on",                          // 33
    "blink off",                         // 34
};

VNTCommandBuffer::VNTCommandBuffer() : m_commandSet(kTable, kNames, kCommandCount, 0x55) {}

int VNTCommandBuffer::VariableLength(int number, const std::uint8_t* bytes, int available) const {
    switch (number) {
    case 11:
    case 13:
    case 14:
    case 15:
    case 17:
    case 18:
    case 19:
    case 20:
    case 32:
        break;
    default:
        return kFrameDrop;
    }
    for (int i = 0; i < available; ++i) {
        if (bytes[i] == 0x0D || (i >= 1 && bytes[i] == 0x0C))
            return i + 1;
    }
    return available < kVariableLimit ? kFrameIncomplete : kFrameDrop;
}
