#pragma once

#include <QJsonObject>

class CPD;

// What the display shows now, for programs: the rows as DisplayRows gives
// them, the cursor, the brightness and reverse display (both for the whole
// display), and each cell that is not plain: whether it blinks and whether
// it is shown at this moment. The one form of /display.json and
// `tavero-render --json`. Takes the display lock.
QJsonObject DisplayState(const CPD& pd);
