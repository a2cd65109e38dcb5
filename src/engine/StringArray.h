#pragma once

// The string array (`CStringArray`) and the small helpers
// on it that the display model, the marquee workers, the command sets and the
// main window share.
//
// Indexes are 0-based. An index outside an array is a programming error that is
// reported by a std::out_of_range exception; the helpers check every index they
// would touch before they change anything, so an array is left unchanged when
// one of them throws.

#include <QString>
#include <QStringList>
#include <QStringView>

// An array of implicitly shared UTF-16 strings; element i of a cell string list
// is the text of one display cell.
using CStringArray = QStringList;

// Checked element access: throws std::out_of_range when index < 0 or
// index >= arr.size(). The non-const overload detaches a shared array.
const QString& StringAt(const CStringArray& arr, qsizetype index);
QString& StringAt(CStringArray& arr, qsizetype index);

// Index of the first element equal to `s` (exact, case-sensitive), or -1.
int FindString(const CStringArray& arr, QStringView s);

// For a string of 1 or 2 characters, its value by the standard
// string-to-integer conversion (leading white space and one sign allowed,
// digits up to the first non-digit, 0 when no digit follows); for an empty
// string or one of 3 or more characters, `defaultValue`.
int ParseSmallNumber(QStringView s, int defaultValue);

// Grows `target` to at + count + 1 elements when it has fewer, then
// target[at + i] := source[i] for i = 0 ... count - 1. Returns true.
bool CopyStrings(CStringArray& target, int at, const CStringArray& source, int count);

// Grows `target` likewise, then target[at + i] := source[from + i] for
// i = 0 ... count - 1, in increasing i. `source` may be `target`. Returns true.
bool CopyStringRange(CStringArray& target, int at, const CStringArray& source, int from, int count);

// arr[at + i] := s for i = 0 ... count - 1; the array must already hold those
// elements. Returns true.
bool FillStrings(CStringArray& arr, int at, int count, const QString& s);

// arr[to + i] := arr[from + i] for i = 0 ... count - 1, in increasing i (a move
// towards lower indexes is therefore safe). Returns count.
int MoveStrings(CStringArray& arr, int to, int from, int count);

// Sorts ascending by case-insensitive comparison; elements that compare equal
// keep their order (as repeated passes of adjacent swaps would leave them).
// Returns true.
bool SortNoCase(CStringArray& arr);
