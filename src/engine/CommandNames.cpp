/*
 * Renders one framed unit as a line of trace text. Describe copies the command's name and passes
 * each braced field to FieldText, which has ParseField split it and then formats either one byte
 * or a range cut out by Slice. Field offsets are checked against the unit's length before a byte
 * is read, so a name may ask for more than a short unit holds. No state is kept between calls.
 */
#include "CommandNames.h"

#include "CCommandSet.h"
#include "CUnicodeConverter.h"
#include "CommandPattern.h"

#include <QStringList>

#include <algorithm>

namespace {

// Only the digits are upper-cased, the x is not: byte 0x1B gives \x1B, and byte 7 is padded to
// \x07.
QString EscapedByte(std::uint8_t byte) {
    return QStringLiteral("\\x") + QString::number(byte, 16).rightJustified(2, u'0').toUpper();
}

// Bytes [from, length - fromEnd) of the unit, bounded by the unit.
std::pair<const std::uint8_t*, int> Slice(const std::uint8_t* bytes, int length, int from,
                                          int fromEnd) {
    // The start is clamped first because it is the lower bound for the end. With length 10, from 8
    // and fromEnd 5, the end would be 5 but is raised to 8, giving an empty slice instead of a
    // negative count.
    from = std::clamp(from, 0, length);
    const int end = std::clamp(length - std::max(fromEnd, 0), from, length);
    return {bytes + from, end - from};
}

QString Chars(const std::uint8_t* bytes, int length) {
    QString out;
    for (int i = 0; i < length; ++i) {
        const std::uint8_t b = bytes[i];
        // The range starts at 0x21, so a space shows as \x20 and stays visible in unquoted output.
        if (b >= 0x21 && b < 0x7F)
            out += QLatin1Char(static_cast<char>(b));
        else
            out += EscapedByte(b);
    }
    return out;
}

QString FieldText(const QString& field, const std::uint8_t* bytes, int length, int columns,
                  int codePage) {
    const CommandNames::Field parsed = CommandNames::ParseField(field);
    const QString& kind = parsed.kind;
    if (kind == QLatin1String("text") || kind == QLatin1String("chars")) {
        const auto [start, count] = Slice(bytes, length, parsed.from, parsed.fromEnd);
        return kind == QLatin1String("text") ? CommandNames::Quoted(start, count, codePage)
                                             : Chars(start, count);
    }
    // Catches both the -1 ParseField gives for a field without a usable number and a unit too
    // short to hold the byte.
    if (parsed.byte < 0 || parsed.byte >= length)
        return QStringLiteral("?");
    const int value = bytes[parsed.byte];
    // With 40 columns, value 45 gives column 6 row 2. A column count of 0 or less skips the
    // division and shows the plain number.
    if (kind == QLatin1String("cell") && columns > 0)
        return QStringLiteral("column %1 row %2").arg(value % columns + 1).arg(value / columns + 1);
    if (kind == QLatin1String("onoff"))
        return value == 0   ? QStringLiteral("off")
               : value == 1 ? QStringLiteral("on")
                            : QStringLiteral("%1 (ignored)").arg(value);
    return QString::number(value);
}

} // namespace

QString CommandNames::Describe(const CCommandSet* set, int number, const std::uint8_t* bytes,
                               int length, int columns, int codePage) {
    if (number == kFrameText)
        return QStringLiteral("text ") + Quoted(bytes, length, codePage);
    if (number == kFrameDrop)
        return QStringLiteral("dropped");
    const QString name = QString::fromLatin1(set ? set->GetName(number) : "");
    if (name.isEmpty())
        return QStringLiteral("command %1").arg(number);
    QString out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        // A brace that is never closed is copied as an ordinary character.
        const qsizetype close = name[i] == u'{' ? name.indexOf(u'}', i) : -1;
        if (close < 0) {
            out += name[i];
            continue;
        }
        out += FieldText(name.mid(i + 1, close - i - 1), bytes, length, columns, codePage);
        i = close;
    }
    return out;
}

CommandNames::Field CommandNames::ParseField(const QString& field) {
    const QStringList parts = field.split(QLatin1Char(':'));
    Field parsed;
    if (parts[0] == QLatin1String("text") || parts[0] == QLatin1String("chars")) {
        parsed.kind = parts[0];
        parsed.from = parts.size() > 1 ? parts[1].toInt() : 0;
        parsed.fromEnd = parts.size() > 2 ? parts[2].toInt() : 0;
        return parsed;
    }
    bool ok = false;
    const int index = parts[0].toInt(&ok);
    // For example, 3:cell gives byte 3 and kind cell.
    parsed.byte = ok && index >= 0 ? index : -1;
    parsed.kind = parts.size() > 1 ? parts[1] : QString();
    return parsed;
}

QString CommandNames::Hex(const std::uint8_t* bytes, int length) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(length * 3);
    for (int i = 0; i < length; ++i) {
        if (i > 0)
            out += QLatin1Char(' ');
        out += QLatin1Char(kDigits[bytes[i] >> 4]);
        out += QLatin1Char(kDigits[bytes[i] & 0x0F]);
    }
    return out;
}

QString CommandNames::Quoted(const std::uint8_t* bytes, int length, int codePage) {
    QString out = QStringLiteral("\"");
    for (int i = 0; i < length; ++i) {
        const std::uint8_t b = bytes[i];
        // Zero must be caught here, since ToWide would end the text at it and return an empty
        // string.
        if (b < 0x20 || b == 0x7F) {
            out += EscapedByte(b);
        } else if (b == '"' || b == '\\') {
            out += QLatin1Char('\\');
            out += QLatin1Char(static_cast<char>(b));
        } else {
            // Under an unknown code page ToWide yields nothing, so even plain letters appear
            // escaped.
            out += CUnicodeConverter::ToWide(&b, 1, codePage).value_or(EscapedByte(b));
        }
    }
    return out + QLatin1Char('"');
}
