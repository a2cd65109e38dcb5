#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A byte stream as a point-of-sale program sends it, kept as the units that
// the emulation frames (one command or one text run each), so that a
// benchmark can feed it either in socket-sized chunks or unit by unit.
struct PosStream {
    std::vector<std::string> units;
    std::string bytes;    // all units joined
    std::string lastText; // text that the display shows when the stream ends
    int lastTextRow = 0;

    // Item lines and prices with carriage returns, line feeds and cursor
    // moves, in transactions that begin with a cleared display.
    static PosStream Typical(int commandSet, std::size_t minimumBytes);
    // Single text bytes, each followed by a one-byte command.
    static PosStream Alternating(int commandSet, std::size_t minimumBytes);

    // Socket-sized pieces of bytes.
    std::vector<std::string> Chunks(std::size_t size) const;

private:
    void Add(std::string unit);
};
