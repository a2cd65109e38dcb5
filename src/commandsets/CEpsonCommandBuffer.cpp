/*
 * Describes the Epson command set as data and measures the one command whose length depends on its
 * own bytes. The pattern table, the trace names and the reference texts are parallel arrays: the
 * position of an entry is the command number, and CEpson::Dispatch switches on that same number.
 * An entry put in the middle would therefore shift the later commands to the wrong action, name
 * and text, so a new one belongs at the end, in all three arrays, with the count raised. The
 * constructor hands the arrays to the command set, and VariableLength answers for the entry whose
 * total length is 0.
 */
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

// What each entry does, for the command reference; {N} is byte N.
const char* const CEpsonCommandBuffer::kExplanations[kCommandCount] = {
    // 0
    "Cursor one cell right. At the window's right edge: in overwrite mode to the first cell of "
    "the next window row (from the last, home); in vertical scroll mode to the next row, the "
    "window's rows moving up one from its bottom row. In horizontal scroll mode the cursor's "
    "window row moves one cell left instead, and the cursor stays.",
    // 1
    "Cursor one cell left. At the window's left edge: in overwrite mode to the last cell of the "
    "previous window row (from the first, the window's bottom-right cell); in vertical scroll "
    "mode to the previous row, the window's rows moving down one from its top row. In "
    "horizontal scroll mode the cursor's window row moves one cell right instead, and the "
    "cursor stays.",
    // 2
    "Cursor one row up, same column. From the window's top row: in overwrite mode to its bottom "
    "row; in vertical scroll mode the window's rows move down one and the top row is blanked. "
    "No effect in horizontal scroll mode.",
    // 3
    "Cursor one row down, same column. From the window's bottom row: in overwrite mode to its "
    "top row; in vertical scroll mode the window's rows move up one and the bottom row is "
    "blanked. No effect in horizontal scroll mode.",
    // 4
    "Cursor to the last cell of its window row.",
    // 5
    "Cursor to the first cell of its window row.",
    // 6
    "Cursor home: the window's top-left cell.",
    // 7
    "Cursor to the window's bottom-right cell.",
    // 8
    "Cursor to column {2} and row {3} of the display, both counted from 1 (`01 01` is the "
    "display's top-left cell). A position beyond the display's last cell is ignored; one "
    "outside the window sends the cursor home.",
    // 9
    "Blanks the window and sends the cursor home.",
    // 10
    "Blanks the cursor's window row; the cursor stays.",
    // 11
    "Blinks the whole display. {2} = 00 stops blinking and shows every cell; FF hides every "
    "cell, but only a display that is not blinking stays blank: blinking stops once the input "
    "at hand has run, and stopping shows every cell; any other value hides and shows the "
    "display in turn, each for {2} x 10 ms (01 is 10 ms, FE 2.54 s).",
    // 12
    "Initialise: blanks the display, overwrite mode, the window back to the whole display, ends "
    "and forgets the macro, normal colours, no blinking, full brightness, clock time 00:00, "
    "cursor home and hidden. A clock that shows stays shown; a macro definition under way goes "
    "on.",
    // 13
    "No effect. It takes only these two bytes: what follows is the next command or text.",
    // 14
    "No effect. It takes only these two bytes: what follows is the next command or text.",
    // 15
    "No effect. It takes only these two bytes: what follows is the next command or text.",
    // 16
    "No effect. It takes only these two bytes: what follows is the next command or text.",
    // 17
    "No effect: read and ignored.",
    // 18
    "Overwrite mode, the mode at start: text that fills the window's last cell goes on at its "
    "top-left cell, writing over what is there.",
    // 19
    "Vertical scroll mode: text that fills the window's last cell moves the window's rows up one "
    "at once, and the cursor goes to the start of the blank bottom row.",
    // 20
    "Horizontal scroll mode: text that fills the last cell of a window row moves that row one "
    "cell left at once, so the row's last cell is blank and the cursor stays on it.",
    // 21
    "Window {2}, 01 to 04 (any other number: no effect). {3} = 00 or 30 cancels the window: it "
    "is the whole display again. {3} = 01 or 31 sets it from four more bytes x1 y1 x2 y2: its "
    "left column, top row, right column and bottom row, counted from 1 (1 ≤ x1 ≤ x2 ≤ columns, "
    "1 ≤ y1 ≤ y2 ≤ rows; other values: no effect). Either way the cursor goes home. Any other {3}: "
    "no effect. Windows are not kept by number: the last one set is the window; text outside "
    "it stays.",
    // 22
    "No effect: read and ignored.",
    // 23
    "Starts a macro definition, forgetting the stored macro, or ends the one under way. The "
    "commands and text in between, up to 80 bytes, are stored, not run; the first that does "
    "not fit ends the definition and runs.",
    // 24
    "Ends a definition and runs the macro over and over until the next byte received: {2} is "
    "the pause after each character written and before each repetition, in milliseconds (01 to "
    "FF); 00 runs nothing. {3} is not used.",
    // 25
    "No effect. It takes only these two bytes: what follows is the next command or text.",
    // 26
    "Sets the clock to {2} hours and {3} minutes, binary values (00 to 17 and 00 to 3B, that is "
    "0 to 23 and 0 to 59), and shows it: the last row is blanked and its last eight cells show "
    "HH:MM:SS, counting on every second; cursor home. A time out of range keeps the clock's "
    "time but still shows it.",
    // 27
    "Shows the clock without setting it (before any `1F 54`, the computer's time); the last "
    "row is blanked first; cursor home.",
    // 28
    "Brightness of the whole display: {2} = 01, 02, 03 or 04 shows the characters at 20, 40, 60 "
    "or 100 % of their colour; any other value at 100 %.",
    // 29
    "Reverse display: {2} = 00 normal colours; any other value exchanges the character and "
    "cell colours of the whole display.",
    // 30
    "No effect: read and ignored.",
    // 31
    "No effect: read and ignored.",
    // 32
    "No effect: read and ignored.",
    // 33
    "No effect: read and ignored.",
    // 34
    "No effect. It takes only these two bytes: what follows is the next command or text.",
    // 35
    "Cursor: {2} = 00 hides it, 01 shows it (a bar under the cursor's cell); any other value "
    "changes nothing. An extension, not a command of the display itself: client libraries "
    "send it.",
};

// The rules that hold across commands, so that the single entries need not repeat them. The text
// restates numbers kept elsewhere and has to change with them: the eight and nine cells are
// kClockCells and kClockBlankCells in CEpson.cpp, and the 5A is the bound passed in the
// constructor below. Byte values in backquotes are hexadecimal. The compiler joins the pieces
// without a gap, so each piece but the last ends in a space.
const char* const CEpsonCommandBuffer::kAbout =
    "All text and cursor movement happens inside the *window*: a rectangle of cells that is the "
    "whole display at start and after `1B 40`, and that `1B 57` narrows. In this set a row, a "
    "cell, its ends and home are those of the window (home is its top-left cell); only `1F 24` "
    "counts columns and rows of the whole display. Every byte that begins no command (and every "
    "byte above `5A`) is text, written at the cursor in the write mode (overwrite at start); "
    "control bytes (below `20`) in a text run are dropped, and text while the cursor stands "
    "outside the window is dropped. The cursor is hidden unless `1F 43 01` shows it. The clock "
    "takes the last eight cells of the display; it ends, and the last nine cells are blanked, "
    "when a command or text leaves the cursor in the last row.";

// The count is passed on its own because kTable is one entry longer than the other two arrays.
// Those are sized by kCommandCount as well: one text too many does not compile, but one too few
// leaves a null pointer at the end without an error. The 0x5A cannot be a limit for second bytes,
// since 1F 72 and 1F 76 are commands of the table. The arrays are static, so the live buffer and
// the one each replay creates work from the same entries.
CEpsonCommandBuffer::CEpsonCommandBuffer()
    : m_commandSet(kTable, kNames, kCommandCount, 0x5A, kExplanations) {}

// Gives the total length of a command whose table entry has none, counted from its first byte and
// with the two code bytes included. The window command is 1B 57 n m, followed by x1 y1 x2 y2 only
// when m sets a window, so it takes 4 or 8 bytes. The result is that length, or kFrameIncomplete
// while the bytes at hand cannot settle it or do not yet reach it. Nothing is stored here: the
// answer depends on the arguments alone.
int CEpsonCommandBuffer::VariableLength(int number, const std::uint8_t* bytes,
                                        int available) const {
    // The other commands in the table carry a fixed length, from 1 to 4 bytes, so there is no rule
    // here to measure them by. A further command of variable length needs its own branch before
    // this answer, besides a 0 in its table entry.
    if (number != kWindowCommand)
        return kFrameDrop;
    // The fourth byte decides between the two forms, so nothing can be said before it is there:
    // after 1B 57 01 the command may still become 4 or 8 bytes long. The test also keeps the read
    // of bytes[3] below within the bytes available.
    if (available < 4)
        return kFrameIncomplete;
    const std::uint8_t m = bytes[3];
    // The same two values that CEpson::SetWindow takes as "set", and the two places must agree:
    // measured as 4 bytes, the corners would be read as new commands or text. 1B 57 01 01 01 01 14
    // 02 is one unit of 8 bytes, for columns 1 to 20 and rows 1 to 2. The window number is not
    // looked at, so a number out of range still takes its corners along before SetWindow ignores
    // it.
    if (m == 0x01 || m == 0x31)
        return available < 8 ? kFrameIncomplete : 8;
    // Cancelling (00 or 30) and values of m without a meaning both end after four bytes; SetWindow
    // ignores the latter. In 1B 57 01 05 41 the unit ends at 05, and 41 is then read on its own,
    // as the text A.
    return 4;
}
