#pragma once

#include <QString>

// The reference of every command set, in Markdown, made from the same
// command tables, names and length rules that frame the input, so that it
// cannot say what the program does not do.
class CommandReference {
public:
    static QString Markdown();
};
