#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The footer clock: the locale's short date with a four-digit year, one
// space, its time with seconds, and two spaces.
QString FormatClock(const QDateTime& now, const QLocale& locale);
