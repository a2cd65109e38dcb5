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
        "columns + 1) | Cursor to cell n, counted from 0 row by row",
        // characters counted out
        "| `1B 1A` *5 characters* | 7 | set clock *characters* | Sets and shows the clock. "
        "*characters* are `HH?MM`",
        // two parameters in the name's order, and in the explanation
        "| `1F 24 n m` | 4 | cursor to column n row m | Cursor to column n and row m of the "
        "display, both counted from 1",
        // a byte that changes nothing
        "| `1B 52 x` | 3 | no effect | No effect: read and ignored. |",
        // running to an end byte, bounded when it comes in pieces
        "| `1B 15` *text* *end* | *end* is 0C or 0D; at most 48 bytes in all when sent in pieces "
        "| upper messages, left *text* | Messages on the upper row, moving left.",
        "| `1B 75 41` *text* *end* | *end* is 0A or 0D; at most 21 bytes in all when sent in "
        "pieces | upper line *text* | Writes *text* into the upper row",
        // a length that follows from a parameter
        "| `1B 57 n m` (4 more when m is 01 or 31) | 4; 8 when m is 01 or 31 | window n, m | "
        "Window n, 01 to 04",
        "| `1F 43 n` | 3 | cursor n (0 off, 1 on) | Cursor: n = 00 hides it, 01 shows it",
    };
    for (const char* row : rows)
        EXPECT_TRUE(reference.contains(QString::fromUtf8(row))) << row;
}

// Every command of every table says what it does.
TEST(CommandReference, EveryCommandIsExplained) {
    const QString reference = CommandReference::Markdown();
    int commands = 0;
    for (const QString& line : reference.split(u'\n')) {
        if (!line.startsWith(QLatin1String("| `")))
            continue;
        ++commands;
        const QStringList columns = line.split(QStringLiteral(" | "));
        ASSERT_EQ(columns.size(), 4) << line.toStdString();
        EXPECT_GT(columns[3].size(), 4) << "no explanation: " << line.toStdString();
    }
    EXPECT_EQ(commands, 35 + 36 + 17 + 9);
}

} // namespace
