/*
 * Holds the two command tables with their names and explanations, and finds where a line command
 * of the enhanced table ends. One flag, set by the owner, decides both which table GetCommandSet
 * hands out and whether VariableLength accepts anything. An entry's position is its command
 * number, and UTC1100's dispatch switches on that same number, so tables, names, explanations,
 * length limits and switches have to be changed together.
 */
#include "UTC1100CommandBuffer.h"

#include "CommandExplanations.h"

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

// A total length of 0 marks the entries whose end VariableLength has to find; they are numbers 0
// to 5, the same ones LongestOpenForm has a limit for. Entries 7 and 8 match only outside a line
// command, since inside one these bytes belong to its text, where WriteCells reads them as blink
// switches.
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

// The 3 and 1 in the text placeholders agree with the three pattern bytes and the one terminator
// that DispatchEnhanced cuts off.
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

// What each entry does, for the command reference; {N} is byte N.
const char* const UTC1100CommandBuffer::UTC_SD_EXPLANATIONS[kStandardCount] = {
    // 0
    CommandExplanations::kRawBrightness,
    // 1
    CommandExplanations::kBackSpace,
    // 2
    CommandExplanations::kCursorRight,
    // 3
    CommandExplanations::kLineFeed,
    // 4
    CommandExplanations::kCarriageReturn,
    // 5
    CommandExplanations::kCursorToCell,
    // 6
    "Overwrite mode: text that fills the last cell goes on at cell 0, writing over what is "
    "there.",
    // 7
    CommandExplanations::kVerticalScrollMode,
    // 8
    "Switches to the enhanced table; whether the cursor shows is remembered, and it is hidden.",
    // 9
    "Stops the marquee, blanks every cell, puts the cursor on cell 0 and shows it (in command "
    "set 3 it stays hidden). A clock goes on.",
    // 10
    "Blink on: the characters written after it blink, hidden and shown in turn, 450 ms each.",
    // 11
    "Blink off for the characters written after it; those written blinking go on blinking.",
    // 12
    "Blanks the cells from the cursor to the end of its row; the cursor stays.",
    // 13
    "Blanks the cells from the cursor to the end of the display, which also stop blinking; the "
    "cursor stays.",
    // 14
    CommandExplanations::kAsClearDisplay,
    // 15
    CommandExplanations::kCursorOn,
    // 16
    CommandExplanations::kCursorOff,
};

// These texts repeat numbers kept elsewhere and must follow them: the 17 characters of entry 0 are
// its limit of 20 in LongestOpenForm less the 3 pattern bytes.
const char* const UTC1100CommandBuffer::UTC_EN_EXPLANATIONS[kEnhancedCount] = {
    // 0
    "Writes *text* into the upper row from its first cell and blanks the rest of the row; "
    "characters beyond the row are ignored. Inside the text, `0F` makes the characters after "
    "it blink and `0E` ends that (neither takes a cell). Stops the marquee; the cursor goes to "
    "cell 0. Sent in pieces, the row takes 17 characters (see the length).",
    // 1
    "As `1B 75 41`, for the second row; the cursor goes to its first cell, and on a display of "
    "2 rows the clock ends.",
    // 2
    "Repeating marquee on the upper row: *text* enters at the right edge and moves left one "
    "cell every 200 ms, over and over.",
    // 3
    "Sets and shows the clock. *text* is `hh?mm`: hours 00 to 23 and minutes 00 to 59 in ASCII "
    "digits, `?` any byte (each pair is read as a decimal number: leading blanks and a sign are "
    "taken, reading stops at the first other byte, no digits are 0). The last row is blanked and "
    "its last eight cells show HH:MM:SS, counting on every second; the cursor stays. A time out "
    "of range changes nothing. An empty *text* restarts the clock at the last time sent.",
    // 4
    "As `1B 75 44`, but the marquee passes once and then blanks the row.",
    // 5
    "Writes *text* over the whole display from cell 0, row after row, and blanks every cell "
    "after it; characters beyond the last cell are ignored. `0F` and `0E` switch blinking as in "
    "`1B 75 41`. Stops the marquee; the cursor goes to cell 0.",
    // 6
    "Switches to the standard table. The cursor shows again if it showed before `1B 64` (in "
    "command set 3, before any `1B 64`: it shows), and goes to cell 0.",
    // 7
    "No effect here; inside a line's *text* it makes the characters after it blink.",
    // 8
    "No effect here; inside a line's *text* it ends blinking.",
};

// The clock rule describes LeaveClockIfLastRow: on 2 rows of 20 columns, a cursor at cell 20 or
// beyond ends the clock. DispatchStandard skips that check for brightness, write mode, blink,
// cursor on or off and the switch of tables.
const char* const UTC1100CommandBuffer::kStandardAbout =
    "With the standard table in force, every byte that begins no command is text, written at "
    "the cursor in the write mode (vertical scroll at start); control bytes (below `20`) in a "
    "text run are dropped. Cells are counted from 0, row by row. The clock (set with `1B 75 45` "
    "of the enhanced table) ends, and the last nine cells are blanked, when a command or text "
    "leaves the cursor in the last row.";

const char* const UTC1100CommandBuffer::kEnhancedAbout =
    "With the enhanced table in force, bytes that begin no command are ignored, not shown. Each "
    "command carries a *text* up to a carriage return (`0D`) or line feed (`0A`).";

// Each set gets its table, names and explanations with one shared count, so the three arrays must
// stay equally long. The standard table is in force at first; UTC1100 selects the enhanced one
// itself for its EN variant.
UTC1100CommandBuffer::UTC1100CommandBuffer()
    : m_standardSet(UTC_SD_TABLE, UTC_SD_NAMES, kStandardCount, 0x65, UTC_SD_EXPLANATIONS),
      m_enhancedSet(UTC_EN_TABLE, UTC_EN_NAMES, kEnhancedCount, 0x76, UTC_EN_EXPLANATIONS) {}

// The pointer leads to a member of this buffer, and one kept across SetEnhanced still names the
// former table.
const CCommandSet* UTC1100CommandBuffer::GetCommandSet() const {
    return IsEnhanced() ? &m_enhancedSet : &m_standardSet;
}

int UTC1100CommandBuffer::LongestOpenForm(int number) {
    // Indexed by enhanced command number. The clock's 8 is 3 pattern bytes plus the 5 of hh?mm.
    static constexpr int kLongest[] = {20, 20, 40, 8, 40, 40};
    // A line command added beyond number 5 needs its own limit above, or VariableLength drops it.
    if (number < 0 || number >= static_cast<int>(std::size(kLongest)))
        return 0;
    return kLongest[number];
}

// The count returned covers pattern, text and terminator: 1B 75 41 48 49 0D gives 6, from which
// DispatchEnhanced takes the 2 bytes of text.
int UTC1100CommandBuffer::VariableLength(int number, const std::uint8_t* bytes,
                                         int available) const {
    // The numbers overlap between the tables (0 is brightness in the standard one), so the limit
    // is looked up only while the enhanced table is in force.
    const int longest = IsEnhanced() ? LongestOpenForm(number) : 0;
    if (longest == 0)
        return kFrameDrop;
    // The terminator is sought before the limit is applied, so a line that is already complete may
    // be longer: 3 pattern bytes, 30 characters and 0D return 34 although the limit is 20.
    // WriteCells then ignores what goes beyond the row.
    for (int i = 0; i < available; ++i) {
        // The first terminator ends the unit. After 0D 0A the 0A is left over, begins no enhanced
        // command and has no effect.
        if (bytes[i] == 0x0D || (i >= 1 && bytes[i] == 0x0A))
            return i + 1;
    }
    // With a limit of 20, 20 bytes without a terminator still wait, so the 21st may be the
    // terminator; if it is another byte, the command is dropped.
    return available > longest ? kFrameDrop : kFrameIncomplete;
}
