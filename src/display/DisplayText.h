#pragma once

#include <QStringList>

class CPD;

// The display's rows as text, one line per row between bars (|TOTAL 12.50 |),
// a blank cell as a space: how the headless renderer prints the display and
// the web server reports it. Takes the display lock.
QStringList DisplayRows(const CPD& pd);
