/*
 * Checks FormatClock in three locales: date order and separators follow the locale, but the year
 * has four digits, and two blanks end the text.
 */
#include "FooterClock.h"

#include <gtest/gtest.h>

namespace {

TEST(FooterClock, LocaleShortDateWithFullYearAndTimeWithSeconds) {
    const QDateTime at(QDate(2025, 3, 3), QTime(14, 5, 9));
    struct Case {
        const char* locale;
        QString text;
    } cases[] = {
        {"en_US", "3/3/2025 2:05:09 PM  "},
        {"de_DE", "03.03.2025 14:05:09  "},
        {"en_GB", "03/03/2025 14:05:09  "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatClock(at, QLocale(c.locale)), c.text) << c.locale;
}

} // namespace
