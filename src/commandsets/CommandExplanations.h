/*
 * Keeps the wording of shared commands in one place, as constants that several command tables can
 * point to. A parameter mark such as {1} stays in the text until the reference is rendered, where
 * the letter chosen for that byte replaces it. Back quotes are Markdown and reach the reference
 * unchanged.
 */
#pragma once

// What the commands that the native and UTC1100 standard sets share do, in
// the words of the command reference; {N} is byte N.
namespace CommandExplanations {
inline constexpr const char* kVerticalScrollMode =
    "Vertical scroll mode, the mode at start: text that fills the last cell moves every row up "
    "one at once, and the cursor goes to the start of the blank last row.";
inline constexpr const char* kRawBrightness =
    "Brightness of the whole display, as a raw level: {1} = 20, 40 or 60 shows the characters "
    "at 20, 40 or 60 % of their colour, any other value at 100 %.";
inline constexpr const char* kBackSpace =
    "The cursor goes one cell left (from cell 0 to the last cell) and blanks that cell.";
inline constexpr const char* kCursorRight =
    "Cursor one cell right. From the last cell: in overwrite mode to cell 0; in vertical scroll "
    "mode the last row's text moves to the first row, the second row is blanked and the cursor "
    "goes to its first cell (on a display of 2 rows: the display scrolls up one row).";
inline constexpr const char* kLineFeed =
    "Cursor one row down, same column. From the last row: in vertical scroll mode every row "
    "moves up one, the last row is blanked and the cursor stays; in overwrite mode the cursor "
    "goes to the same column of the first row.";
inline constexpr const char* kCarriageReturn = "Cursor to the first cell of its row.";
// The cell values in the brackets are hexadecimal: 13 is cell 19, the end of the upper row, and 14
// is cell 20, the start of the lower.
inline constexpr const char* kCursorToCell =
    "Cursor to cell {1}, counted from 0 row by row (on a 2 x 20 display 00 to 13 is the upper "
    "row, 14 to 27 the lower). A cell beyond the last leaves the cursor where it is.";
inline constexpr const char* kCursorOn = "Shows the cursor, a bar under the cursor's cell.";
inline constexpr const char* kCursorOff = "Hides the cursor.";
// Refers the reader to the command sent as byte 1F instead of repeating its text.
inline constexpr const char* kAsClearDisplay = "As `1F`.";
} // namespace CommandExplanations
