#include "CommandReference.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The reference shipped beside the README is the one the tables make; when
// a table changes, write it again with `tavero-render --commands > COMMANDS.md`.
TEST(CommandReference, ShippedFileIsTheOneTheTablesMake) {
    QFile shipped(QStringLiteral(TAVERO_TEST_DATA "/../../COMMANDS.md"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly)) << "COMMANDS.md is missing";
    EXPECT_EQ(QString::fromUtf8(shipped.readAll()).toStdString(),
              CommandReference::Markdown().toStdString());
}

TEST(CommandReference, EveryFormOfACommandIsShown) {
    const QString reference = CommandReference::Markdown();
    const char* const rows[] = {
        // fixed length, a parameter as a cell
        "| `10 n` | 2 | cursor to cell n (0 is the first; column n mod columns + 1, row n / "
        "columns + 1) |",
        // characters counted out
        "| `1B 1A` *5 characters* | 7 | set clock *characters* |",
        // two parameters in the name's order
        "| `1F 24 n m` | 4 | cursor to column n row m |",
        // a byte that changes nothing
        "| `1B 52 x` | 3 | no effect |",
        // running to an end byte, bounded
        "| `1B 15` *text* *end* | *end* is 0C or 0D; at most 48 bytes in all | upper messages, "
        "left *text* |",
        "| `1B 75 41` *text* *end* | *end* is 0A or 0D; at most 21 bytes in all | upper line "
        "*text* |",
        // a length that follows from a parameter
        "| `1B 57 n m` (4 more when m is 01 or 31) | 4; 8 when m is 01 or 31 | window n, m |",
        "| `1F 43 n` | 3 | cursor n (0 off, 1 on) |",
    };
    for (const char* row : rows)
        EXPECT_TRUE(reference.contains(QString::fromUtf8(row))) << row;
}

} // namespace
