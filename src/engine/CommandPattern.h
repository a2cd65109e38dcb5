#pragma once

#include <cstdint>

// One entry of a command table, laid out exactly as the tables are stored:
// up to four significant pattern bytes, how many of them count, and the
// command's total length (0 = decided by the buffer's variable-length rule).
struct CommandPattern {
    std::uint8_t pattern[4];
    std::uint8_t patternLength;
    std::uint8_t totalLength;
};

static_assert(sizeof(CommandPattern) == 6);

// Result codes of the framer; a value of 0 or more is a command number.
enum FrameResult : int {
    kFrameText = -1,       // the bytes begin no command
    kFrameIncomplete = -2, // a command has begun; wait for more bytes
    kFrameDrop = -3,       // a command that can never end: drop its first byte
};
