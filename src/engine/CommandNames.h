#pragma once

#include <QString>

#include <cstdint>

class CCommandSet;

// What a framed unit is, in words, for the trace: the name of its command
// from the table it was framed with, parameters filled in; the text of a text
// run; or "dropped". A name holds plain words and fields in braces:
//
//   {N}          byte N of the unit, in decimal
//   {N:cell}     byte N as a cell index: "column C row R", counted from 1
//   {N:onoff}    byte N as 0 "off" or 1 "on"
//   {text:A:B}   the unit's bytes from A to B before its end, as quoted text
//   {chars:A:B}  the same bytes as they are, unquoted (a time such as 12:34)
class CommandNames {
public:
    static QString Describe(const CCommandSet* set, int number, const std::uint8_t* bytes,
                            int length, int columns, int codePage);
    // "1B 40 41": upper case, separated by spaces.
    static QString Hex(const std::uint8_t* bytes, int length);
    // Decoded text in quotes; control characters as \xNN, quote and
    // backslash escaped.
    static QString Quoted(const std::uint8_t* bytes, int length, int codePage);

    // One field of a name, the text between its braces.
    struct Field {
        QString kind;  // "text", "chars", "cell", "onoff", or empty for a number
        int byte = -1; // the byte a numeric field shows; -1 for text or no number
        int from = 0;  // text fields: the bytes from `from` to `fromEnd` before the end
        int fromEnd = 0;
    };
    static Field ParseField(const QString& field);
};
