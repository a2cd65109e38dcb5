#include "FooterClock.h"

#include <QRegularExpression>

namespace {
// Short dates often carry a two-digit year; the footer shows all four.
QString DateFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::ShortFormat);
    static const QRegularExpression shortYear(QStringLiteral("(?<!y)yy(?!y)"));
    format.replace(shortYear, QStringLiteral("yyyy"));
    return format;
}

// The long time format has seconds; the footer leaves out the time zone.
QString TimeFormat(const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::LongFormat);
    static const QRegularExpression zone(QStringLiteral("\\s*\\(?\\bt+\\b\\)?"));
    format.remove(zone);
    return format.trimmed();
}

// Some locales put narrow or non-breaking spaces before the day period.
QString PlainSpaces(QString text) {
    text.replace(QChar(0x202F), QLatin1Char(' '));
    text.replace(QChar(0x00A0), QLatin1Char(' '));
    return text;
}
} // namespace

QString FormatClock(const QDateTime& now, const QLocale& locale) {
    return PlainSpaces(locale.toString(now.date(), DateFormat(locale)) + QLatin1Char(' ') +
                       locale.toString(now.time(), TimeFormat(locale))) +
           QStringLiteral("  ");
}
