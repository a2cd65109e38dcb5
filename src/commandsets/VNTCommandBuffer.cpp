/*
 * Describes a command set as data and finds the end of those commands whose length that data
 * leaves open. Three arrays share the command number as index: byte pattern, trace name and
 * explanation. A pattern gives the leading bytes, their number and the total length, with 0
 * meaning that it depends on the bytes received. The constructor hands the arrays to the command
 * set, and VariableLength settles the entries marked 0. A new command needs an entry at the same
 * position in each array, a matching kCommandCount and, if its length is open, a case label.
 */
#include "VNTCommandBuffer.h"

#include "CommandExplanations.h"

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

// What each entry does, for the command reference; {N} is byte N.
const char* const VNTCommandBuffer::kExplanations[kCommandCount] = {
    // 0
    CommandExplanations::kVerticalScrollMode,
    // 1
    "Overwrite mode: text that fills the last cell goes on at cell 0 (top left), writing over "
    "what is there.",
    // 2
    CommandExplanations::kRawBrightness,
    // 3
    CommandExplanations::kBackSpace,
    // 4
    CommandExplanations::kCursorRight,
    // 5
    CommandExplanations::kLineFeed,
    // 6
    CommandExplanations::kCarriageReturn,
    // 7
    CommandExplanations::kCursorToCell,
    // 8
    CommandExplanations::kCursorOn,
    // 9
    CommandExplanations::kCursorOff,
    // 10
    "Ends the clock, stops both marquees, blanks every cell, puts the cursor on cell 0 and shows "
    "it.",
    // 11
    "Repeating marquee on the upper row: *text* enters at the right edge and moves left one cell "
    "every 200 ms, over and over, until something is written into that row. The cursor goes to "
    "the first cell of the second row.",
    // 12
    "No effect: the seven bytes are read and ignored.",
    // 13
    "Repeating marquee on the second row, moving left as `05` does on the upper row. The cursor "
    "goes to the first cell of the second row; on a display of 2 rows the clock ends.",
    // 14
    "Reversed marquee on the upper row: *text* enters at the left edge, its last character "
    "first, and moves right one cell every 200 ms, over and over. The cursor goes to cell 0.",
    // 15
    "Reversed marquee on the second row, moving right as `1B 07` does on the upper row. The "
    "cursor goes to the first cell of the second row; on a display of 2 rows the clock ends.",
    // 16
    "Sets and shows the clock. *characters* are `HH?MM`: hours 00 to 23 and minutes 00 to 59 as "
    "ASCII digits (30 to 39; any other byte counts as 0), `?` any byte. The last row is blanked "
    "and its last eight cells show HH:MM:SS, counting on every second; the cursor stays. A time "
    "out of range changes nothing. On a display of 2 rows a marquee on the second row stops "
    "first, even when the time is refused.",
    // 17
    "Messages on the upper row, moving left. *text* is cut into messages at each `1C` byte, or, "
    "without one, into words wrapped into messages about a row long. Each message slides in from "
    "the right, stands still for 1 s, scrolls through when it is longer than the row (300 ms a "
    "cell) and slides out to the left; then the next, and the list repeats. The cursor stays.",
    // 18
    "Messages on the second row, moving left, as `1B 15` on the upper row; on a display of 2 "
    "rows the clock ends.",
    // 19
    "Messages on the upper row, moving right: as `1B 15`, but each message slides in from the "
    "left and out to the right.",
    // 20
    "Messages on the second row, moving right, as `1B 13` on the upper row; on a display of 2 "
    "rows the clock ends.",
    // 21
    "As `12`.",
    // 22
    "As `11`.",
    // 23
    "As `04 n`, with the level in {4}.",
    // 24
    "As `08`.",
    // 25
    "As `09`.",
    // 26
    "As `0A`.",
    // 27
    "As `0D`.",
    // 28
    "As `10 n`, with the cell in {4}.",
    // 29
    "As `13`.",
    // 30
    "As `14`.",
    // 31
    CommandExplanations::kAsClearDisplay,
    // 32
    "As `05`, except for the text: the three bytes before *end* are dropped, so the marquee "
    "shows the bytes between `16` and those three.",
    // 33
    "The whole display blinks: every cell is hidden and shown in turn, 450 ms each, until blink "
    "off.",
    // 34
    "Ends the blinking; every cell is shown.",
};

// These sentences restate behaviour that lives in the display model, so they have to change with
// it: CPD::StripControlBytes drops the bytes below 20, StopMarqueesTouchedBy stops a marquee and
// blanks its row before the text is drawn, and WriteReachesLastRow decides whether a write ends
// the clock. Vertical scroll is write mode 0 there, overwrite is mode 1.
const char* const VNTCommandBuffer::kAbout =
    "Every byte that begins no command is text, written at the cursor in the write mode "
    "(vertical scroll at start); control bytes (below `20`) in a text run are dropped. Cells are "
    "counted from 0, row by row. Text written into a row where a marquee runs stops that "
    "marquee and blanks the row first; text that reaches the last row ends the clock (its digits "
    "stay until overwritten). A `00` byte inside a command's *text* ends the text there.";

// The count passed is 35, although kTable has 36 entries: the last one is the all-zero end mark
// and has no name or explanation. The arrays are static members, so they exist independently of
// any one buffer object.
VNTCommandBuffer::VNTCommandBuffer()
    : m_commandSet(kTable, kNames, kCommandCount, 0x55, kExplanations) {}

// Gives the full length of a variable-length command, terminator included, or says that more bytes
// are needed or that the command is to be given up. The scan starts at bytes[0] each time and
// keeps nothing between calls, so a repeated call with more bytes simply looks again from the
// start. With available at 0 the loop does not run and the result is kFrameIncomplete.
int VNTCommandBuffer::VariableLength(int number, const std::uint8_t* bytes, int available) const {
    switch (number) {
    // These labels must stay the same set as the kTable entries whose total length is 0: 11, 13 to
    // 15, 17 to 20 and 32.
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
    // The other entries have a fixed length in the table, so there is no terminator to look for.
    // An entry of length 0 without a label above would end up here and be dropped.
    default:
        return kFrameDrop;
    }
    for (int i = 0; i < available; ++i) {
        // 0D ends the command at any position, 0C only from the second byte on. None of the
        // variable-length patterns contains either value, so the scan cannot stop inside the
        // leading bytes. For 05 41 42 0D the match is at i = 3 and the result is 4. The first
        // terminator wins, so neither value can be part of the text.
        if (bytes[i] == 0x0D || (i >= 1 && bytes[i] == 0x0C))
            return i + 1;
    }
    // Reached only when no terminator was found. With 47 bytes the command may still be completed;
    // with 48 it is abandoned, which keeps a lost terminator from holding up the input for good.
    // As the scan comes first, a terminator that is already present counts even beyond the limit.
    return available < kVariableLimit ? kFrameIncomplete : kFrameDrop;
}
