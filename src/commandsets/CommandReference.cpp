/*
 * Builds the Markdown command reference from the command tables themselves. Markdown creates an
 * emulation for each section, takes its command buffer and has Table write one row per command.
 * Fixed lengths are read from the table entry, while variable ones are found by putting trial
 * bytes to the buffer's own length rule. Each row first assigns letters to the parameter bytes,
 * and the bytes, length, name and explanation columns then share them.
 */
#include "CommandReference.h"

#include "CCommandBuffer.h"
#include "CCommandSet.h"
#include "CEpsonCommandBuffer.h"
#include "CommandNames.h"
#include "EmulationFactory.h"
#include "UTC1100CommandBuffer.h"
#include "VNTCommandBuffer.h"

#include <QRegularExpression>
#include <QStringList>

#include <map>
#include <set>
#include <vector>

namespace {

// Pads the trial commands. The base length of a variable command is therefore the one its rule
// gives when the parameter bytes hold this value.
constexpr std::uint8_t kFiller = 'A';
// Enough for every length rule to decide on bytes that end nothing.
constexpr int kProbeLength = 16;

QString HexByte(std::uint8_t byte) {
    return CommandNames::Hex(&byte, 1);
}

// The bytes of a command in Markdown: bytes and parameter letters as code,
// what stands for several bytes in italics. A table cell cannot hold a bar.
struct Token {
    QString text;
    bool code = true;
};

// Neighbouring code tokens share one pair of back quotes, so 1B, 5B and an italic text come out as
// `1B 5B` *text*. The pending code must be flushed before each plain token and once more at the
// end, or the last bytes would be lost.
QString Render(const std::vector<Token>& tokens) {
    QStringList out;
    QStringList code;
    auto flush = [&] {
        if (!code.isEmpty())
            out << QLatin1Char('`') + code.join(u' ') + QLatin1Char('`');
        code.clear();
    };
    for (const Token& token : tokens) {
        if (token.code) {
            code << token.text;
            continue;
        }
        flush();
        out << token.text;
    }
    flush();
    return out.join(u' ');
}

// Three items give "01, 02 or 03"; one item stands alone and an empty list gives an empty string.
QString OrList(const QStringList& items) {
    if (items.size() <= 1)
        return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") +
           items.back();
}

using Field = CommandNames::Field;

// Parses what stands between each pair of braces, from left to right. An opening brace that is
// never closed ends the search, and the fields found so far are kept.
std::vector<Field> Fields(const QString& name) {
    std::vector<Field> fields;
    for (qsizetype open = name.indexOf(u'{'); open >= 0; open = name.indexOf(u'{', open + 1)) {
        const qsizetype close = name.indexOf(u'}', open);
        if (close < 0)
            break;
        fields.push_back(CommandNames::ParseField(name.mid(open + 1, close - open - 1)));
    }
    return fields;
}

const QRegularExpression& ByteMark() {
    static const QRegularExpression mark(QStringLiteral("\\{(\\d+)\\}"));
    return mark;
}

// Letters for parameter bytes, in the order the name first uses them, then
// the explanation.
std::map<int, QString> Letters(const std::vector<Field>& fields, const QString& explanation) {
    // Six letters are available. Further parameter bytes get none and are shown as "x" in the
    // bytes column and as "?" in the texts.
    static const char* const kLetters[] = {"n", "m", "p", "q", "r", "s"};
    std::map<int, QString> letters;
    // Keeps the first letter a byte was given, however often the byte is mentioned. A negative
    // byte marks a field that covers a range and needs no letter. Fields for bytes 4 and 5, in
    // that order, give n for 4 and m for 5.
    const auto add = [&](int byte) {
        if (byte >= 0 && !letters.count(byte) && letters.size() < std::size(kLetters))
            letters[byte] = QString::fromLatin1(kLetters[letters.size()]);
    };
    for (const Field& field : fields)
        add(field.byte);
    for (const QRegularExpressionMatch& match : ByteMark().globalMatch(explanation))
        add(match.captured(1).toInt());
    return letters;
}

// An explanation with its parameter bytes as their letters. A table cell
// cannot hold a bar.
QString Explained(QString explanation, const std::map<int, QString>& letters) {
    QString out;
    // End of the previous mark; the text from here to the next mark is copied as it stands.
    qsizetype last = 0;
    for (const QRegularExpressionMatch& match : ByteMark().globalMatch(explanation)) {
        const int byte = match.captured(1).toInt();
        out += explanation.mid(last, match.capturedStart() - last);
        out += letters.count(byte) ? letters.at(byte) : QStringLiteral("?");
        last = match.capturedEnd();
    }
    out += explanation.mid(last);
    return out.replace(u'|', QStringLiteral("\\|"));
}

QString Described(const QString& name, const std::map<int, QString>& letters) {
    QString out;
    const std::vector<Field> fields = Fields(name);
    // Pairs each closed brace in the name with the entry of fields in the same position, as both
    // are met from left to right. Braces without a partner are copied as ordinary characters.
    std::size_t next = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const qsizetype close = name[i] == u'{' ? name.indexOf(u'}', i) : -1;
        if (close < 0 || next >= fields.size()) {
            out += name[i];
            continue;
        }
        const Field& field = fields[next++];
        const QString letter =
            letters.count(field.byte) ? letters.at(field.byte) : QStringLiteral("?");
        // The kind decides the wording, and an unlisted kind shows just the letter. The cell form
        // names the letter three times, and one arg call fills every %1. On 20 columns, cell 25 is
        // column 25 mod 20 + 1 = 6 and row 25 / 20 + 1 = 2.
        if (field.kind == QLatin1String("text"))
            out += QStringLiteral("*text*");
        else if (field.kind == QLatin1String("chars"))
            out += QStringLiteral("*characters*");
        else if (field.kind == QLatin1String("cell"))
            out += QStringLiteral("cell %1 (0 is the first; column %1 mod columns + 1, row %1 / "
                                  "columns + 1)")
                       .arg(letter);
        else if (field.kind == QLatin1String("onoff"))
            out += QStringLiteral("%1 (0 off, 1 on)").arg(letter);
        else
            out += letter;
        // Jumps to the closing brace, which the loop's increment then steps over.
        i = close;
    }
    return out;
}

// A field with a negative byte covers the bytes from its start up to fromEnd bytes before the end.
// With from 2, fromEnd 1 and length 12 these are bytes 2 to 10.
bool InText(const std::vector<Field>& fields, int index, int length) {
    for (const Field& field : fields)
        if (field.byte < 0 && index >= field.from && index < length - field.fromEnd)
            return true;
    return false;
}

// The bytes of a command of fixed length: pattern, then each parameter.
QString FixedBytes(const CommandPattern& entry, const std::vector<Field>& fields,
                   const std::map<int, QString>& letters) {
    std::vector<Token> tokens;
    for (int i = 0; i < entry.patternLength; ++i)
        tokens.push_back({HexByte(entry.pattern[i])});
    int characters = 0;
    // Runs one step past the last byte so that characters reaching the very end are still written
    // out. With a pattern of 2 bytes, a length of 12 and text in bytes 2 to 10, it writes the
    // pattern, "9 characters" and then the letter or x for byte 11.
    for (int i = entry.patternLength; i <= entry.totalLength; ++i) {
        if (i < entry.totalLength && InText(fields, i, entry.totalLength)) {
            ++characters;
            continue;
        }
        if (characters > 0)
            tokens.push_back({QStringLiteral("*%1 characters*").arg(characters), false});
        characters = 0;
        if (i == entry.totalLength)
            break;
        tokens.push_back({letters.count(i) ? letters.at(i) : QStringLiteral("x")});
    }
    return Render(tokens);
}

// The pattern followed by filler up to length, and never shorter than the pattern itself.
std::vector<std::uint8_t> Probe(const CommandPattern& entry, int length) {
    std::vector<std::uint8_t> bytes(entry.pattern, entry.pattern + entry.patternLength);
    bytes.resize(std::max<int>(length, entry.patternLength), kFiller);
    return bytes;
}

// A command of variable length, as its buffer's rule frames it: either it
// runs to an end byte, or its length follows from a parameter byte.
void VariableForm(const CCommandBuffer& buffer, int number, const CommandPattern& entry,
                  const std::map<int, QString>& letters, QString& bytesText, QString& length) {
    // The order matters: a command is first tested for an end byte, and only one without any is
    // examined for lengths that depend on a parameter.
    std::vector<Token> tokens;
    for (int i = 0; i < entry.patternLength; ++i)
        tokens.push_back({HexByte(entry.pattern[i])});
    // An end byte ends a command that would otherwise wait for more.
    const int probe = entry.patternLength + 2;
    // One filler byte as text and one place for a candidate end byte.
    const std::vector<std::uint8_t> open = Probe(entry, probe);
    QStringList ends;
    // The rule must first ask for more bytes. Each of the 256 values is then tried in the last
    // place, and those with which the rule accepts the whole trial command are its end bytes.
    if (buffer.VariableLength(number, open.data(), probe) == kFrameIncomplete) {
        for (int b = 0; b < 256; ++b) {
            std::vector<std::uint8_t> bytes = open;
            bytes.back() = static_cast<std::uint8_t>(b);
            if (buffer.VariableLength(number, bytes.data(), probe) == probe)
                ends << HexByte(static_cast<std::uint8_t>(b));
        }
    }
    if (!ends.isEmpty()) {
        // Lengthens a command without an end until the rule gives it up, or until the buffer's
        // capacity is reached. The length at which it is dropped is the limit printed in the
        // table.
        int most = probe;
        while (most < CCommandBuffer::kCapacity) {
            const std::vector<std::uint8_t> longer = Probe(entry, most);
            if (buffer.VariableLength(number, longer.data(), most) == kFrameDrop)
                break;
            ++most;
        }
        tokens.push_back({QStringLiteral("*text*"), false});
        tokens.push_back({QStringLiteral("*end*"), false});
        bytesText = Render(tokens);
        length = QStringLiteral("*end* is %1; at most %2 bytes in all when sent in pieces")
                     .arg(OrList(ends))
                     .arg(most);
        return;
    }
    const std::vector<std::uint8_t> plain = Probe(entry, kProbeLength);
    // The length with filler in every parameter byte, against which the trials below are compared.
    const int base = buffer.VariableLength(number, plain.data(), kProbeLength);
    // Which values of which parameter byte change the length.
    std::map<std::pair<int, int>, QStringList> longer;
    // Changes one byte at a time, within the first four after the pattern, so a length that
    // depends on two bytes together would not show here. Values are grouped by byte and resulting
    // length, and the map's order keeps the output the same from run to run. If a 4-byte command
    // becomes 8 bytes when n is 01 or 31, both values fall under the key for that byte and 8.
    for (int i = entry.patternLength; i < entry.patternLength + 4 && i < kProbeLength; ++i)
        for (int b = 0; b < 256; ++b) {
            std::vector<std::uint8_t> bytes = plain;
            bytes[i] = static_cast<std::uint8_t>(b);
            const int got = buffer.VariableLength(number, bytes.data(), kProbeLength);
            if (got != base)
                longer[{i, got}] << HexByte(static_cast<std::uint8_t>(b));
        }
    // Lists only the parameters of the base form; the extra bytes of a longer form are described
    // in words after them.
    for (int i = entry.patternLength; i < base; ++i)
        tokens.push_back({letters.count(i) ? letters.at(i) : QStringLiteral("x")});
    length = QString::number(base);
    // For that 4-byte example the bytes column gains "(4 more when n is 01 or 31)" and the length
    // reads "4; 8 when n is 01 or 31". A byte without a letter is named by its position counted
    // from 1, so index 2 is "byte 3".
    for (const auto& [key, values] : longer) {
        const QString which = letters.count(key.first)
                                  ? letters.at(key.first)
                                  : QStringLiteral("byte %1").arg(key.first + 1);
        tokens.push_back({QStringLiteral("(%1 more when %2 is %3)")
                              .arg(key.second - base)
                              .arg(which, OrList(values)),
                          false});
        length += QStringLiteral("; %1 when %2 is %3").arg(key.second).arg(which, OrList(values));
    }
    bytesText = Render(tokens);
}

QString Table(const CCommandBuffer& buffer, const CCommandSet& set) {
    const CommandPattern* table = set.GetPatterns();
    QString out = QStringLiteral("| bytes | length | name in the trace | what it does |\n"
                                 "|---|---|---|---|\n");
    for (int number = 0; number < set.GetCount(); ++number) {
        const CommandPattern& entry = table[number];
        const QString name = QString::fromLatin1(set.GetName(number));
        const QString explanation = QString::fromUtf8(set.GetExplanation(number));
        const std::vector<Field> fields = Fields(name);
        // Made once per row, so that a letter means the same byte in all its columns.
        const std::map<int, QString> letters = Letters(fields, explanation);
        QString bytes;
        QString length;
        // A total length of 0 in the table marks a command whose length the buffer has to work
        // out.
        if (entry.totalLength == 0) {
            VariableForm(buffer, number, entry, letters, bytes, length);
        } else {
            bytes = FixedBytes(entry, fields, letters);
            length = QString::number(entry.totalLength);
        }
        // One arg call with all four texts fills the places in a single pass, so a percent sign
        // followed by a digit inside a name or explanation is not taken for a place. The name is
        // escaped because Markdown would read its angle brackets as HTML.
        out += QStringLiteral("| %1 | %2 | %3 | %4 |\n")
                   .arg(bytes, length, Described(name, letters).toHtmlEscaped(),
                        Explained(explanation, letters));
    }
    return out;
}

} // namespace

QString CommandReference::Markdown() {
    QString out = QStringLiteral(
        "# Tavero command reference\n"
        "\n"
        "Every command each command set understands, made from the program's own command\n"
        "tables by `tavero-render --commands`. A command set is chosen in the settings\n"
        "dialog's list (its names are in brackets) or with `tavero-render --command-set N`.\n"
        "\n"
        "Bytes and byte values are hexadecimal; times, percentages, rows and columns are\n"
        "decimal. In the bytes column a letter (`n`, `m`, ...) is a parameter byte, `x` a\n"
        "byte whose value does not matter, *text* or *characters* the characters a command\n"
        "carries (decoded in code page 437), and *end* the byte that ends them. The name in\n"
        "the trace is what `--trace` and the input monitor write for the command, with its\n"
        "parameters in place of the letters.\n"
        "\n"
        "A byte that begins a command that can never end is dropped (`dropped` in the\n"
        "trace). A command with a *text* waits for its *end* only as long as the length\n"
        "column says (\"at most N bytes in all when sent in pieces\"): once that many of its\n"
        "bytes have arrived without the end, its first byte is dropped and the rest is read\n"
        "again, usually as text. A longer command works only when Tavero reads it whole with\n"
        "its end at once (up to 1024 bytes in one read, which no network or serial line\n"
        "promises), so keep to the length given.\n");
    struct Section {
        int commandSet;
        const char* title;
        const char* about;
    };
    // The numbers are those passed to CreateEmulation. The last entry stands for two sets, its own
    // number and the next, and has no text of its own because each of its tables brings one.
    const Section sections[] = {
        {0, "Command set 0: native (\"Vantrel\" in the settings dialog; the default)",
         VNTCommandBuffer::kAbout},
        {1, "Command set 1: Epson (\"Epson\")", CEpsonCommandBuffer::kAbout},
        {2,
         "Command sets 2 and 3: UTC1100 standard and enhanced (\"UTC1100(SD)\", "
         "\"UTC1100(EN)\")",
         nullptr},
    };
    for (const Section& section : sections) {
        out += QStringLiteral("\n## %1\n\n").arg(QString::fromUtf8(section.title));
        if (section.about)
            out += QString::fromUtf8(section.about) + QStringLiteral("\n\n");
        // Owns the buffer used below, so it has to live until the section's tables are written.
        const std::unique_ptr<CPD> pd = CreateEmulation(section.commandSet);
        const CCommandBuffer* buffer = std::as_const(*pd).GetCommandBuffer();
        // An emulation without a command buffer keeps its heading and introduction but gets no
        // table.
        if (!buffer)
            continue;
        // The type of the buffer, not the section's number, decides whether one table or two are
        // written.
        const auto* utc = dynamic_cast<const UTC1100CommandBuffer*>(buffer);
        if (!utc) {
            out += Table(*buffer, *buffer->GetCommandSet());
            continue;
        }
        // Both sets share two tables and differ only in the one they start in.
        const std::unique_ptr<CPD> enhanced = CreateEmulation(section.commandSet + 1);
        const auto* other =
            dynamic_cast<const UTC1100CommandBuffer*>(std::as_const(*enhanced).GetCommandBuffer());
        if (!other)
            continue;
        // Asks the buffers which of them is enhanced, so the text and tables stay right whichever
        // of the two numbers starts in which table.
        const UTC1100CommandBuffer* standardBuffer = utc->IsEnhanced() ? other : utc;
        const UTC1100CommandBuffer* enhancedBuffer = utc->IsEnhanced() ? utc : other;
        out += QStringLiteral("Command set %1 starts in the standard table, command set %2 in "
                              "the enhanced one; each table has a command to the other.\n\n")
                   .arg(standardBuffer == utc ? section.commandSet : section.commandSet + 1)
                   .arg(enhancedBuffer == utc ? section.commandSet : section.commandSet + 1);
        // Each table is written with the buffer that starts in it, so the length rule being tried
        // comes from the matching command set.
        out += QStringLiteral("### Standard table\n\n") +
               QString::fromUtf8(UTC1100CommandBuffer::kStandardAbout) + QStringLiteral("\n\n") +
               Table(*standardBuffer, standardBuffer->StandardSet());
        out += QStringLiteral("\n### Enhanced table\n\n") +
               QString::fromUtf8(UTC1100CommandBuffer::kEnhancedAbout) + QStringLiteral("\n\n") +
               Table(*enhancedBuffer, enhancedBuffer->EnhancedSet());
    }
    return out;
}
