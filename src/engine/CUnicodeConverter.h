#pragma once

// Text decoding and cell splitting: bytes in a single-byte code page
// become UTF-16 text, and text becomes one string per display cell.
//
// Code pages: 437 (IBM PC; 0x00-0x1F and 0x7F stay the control code points),
// 874 (Thai, as Windows converts it), 1252 (Western, as Windows converts it)
// and 0, the "system ANSI code page" (see SystemAnsiCodePage). Any other code
// page fails: no text, no cells. All conversion tables are our own constants.
//
// Everything here is re-entrant and may be called from any thread.

#include "StringArray.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

class CUnicodeConverter {
public:
    // The bytes up to the first zero byte, converted in `codePage`; none
    // (std::nullopt) when the conversion fails (unknown code page, null bytes).
    static std::optional<QString> ToWide(const char* bytes, int codePage);
    // As above for at most `length` bytes; a zero byte still ends the text.
    static std::optional<QString> ToWide(const std::uint8_t* bytes, qsizetype length, int codePage);
    // text in codePage (0: the system ANSI code page); a character the code
    // page lacks becomes '?'. Unknown code page: every character becomes '?'
    // outside ASCII. Text with characters the code page lacks is tried
    // composed (NFC) too, so a letter typed as base and accent still finds its
    // byte. A surrogate pair is one character.
    static QByteArray FromWide(QStringView text, int codePage);
};

// The code page that code page 0 stands for: 874 when the system locale's
// language is Thai, otherwise 1252 (what Windows chooses for those locales).
// Determined once per process.
int SystemAnsiCodePage();

// True for the Thai vowel and tone marks: U+0E31, U+0E34-U+0E3A, U+0E47-U+0E4F.
constexpr bool IsThaiMark(char16_t u) {
    return u == 0x0E31 || (u >= 0x0E34 && u <= 0x0E3A) || (u >= 0x0E47 && u <= 0x0E4F);
}

// Splits the zero-terminated `bytes`, decoded in `codePage`, into cell strings:
// cells becomes exactly the list of cells, and the result is its size. A
// failed conversion gives 0 and an empty array. Equal to TextToCells over
// ToWide, without the intermediate string.
int BytesToCells(CStringArray& cells, const char* bytes, int codePage);
// As above for at most `length` bytes; a zero byte still ends the text.
int BytesToCells(CStringArray& cells, const std::uint8_t* bytes, qsizetype length, int codePage);

// Splits `text` into cell strings: each cell is one character (a surrogate pair
// is one character) with the combining marks (Unicode categories Mn, Mc, Me)
// that follow it. With the Thai rule (code page 874, or code page 0 when the
// system ANSI code page is 874) a cell also takes every Thai mark that follows.
// A U+0000 ends the text, as the terminator of a wide string does. cells
// becomes exactly the list of cells; the result is its size.
int TextToCells(CStringArray& cells, QStringView text, int codePage);
