#include "CUnicodeConverter.h"

#include <QChar>
#include <QLocale>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace {

// Upper halves (bytes 0x80-0xFF) of the supported code pages. Bytes 0x00-0x7F
// map to U+0000-U+007F in all of them.

// Code page 437, the published IBM PC table.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, // 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, // 0xD8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, // 0xE8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0, // 0xF8
};

// Code page 874 (Thai) as Windows converts it: the published table, with the
// bytes it leaves undefined mapped as Windows maps them (0x81-0x9F to the C1
// controls, 0xDB-0xDE and 0xFC-0xFF to U+F8C1-U+F8C8).
constexpr char16_t kCp874High[128] = {
    0x20AC, 0x0081, 0x0082, 0x0083, 0x0084, 0x2026, 0x0086, 0x0087, // 0x80
    0x0088, 0x0089, 0x008A, 0x008B, 0x008C, 0x008D, 0x008E, 0x008F, // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x0098, 0x0099, 0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x009F, // 0x98
    0x00A0, 0x0E01, 0x0E02, 0x0E03, 0x0E04, 0x0E05, 0x0E06, 0x0E07, // 0xA0
    0x0E08, 0x0E09, 0x0E0A, 0x0E0B, 0x0E0C, 0x0E0D, 0x0E0E, 0x0E0F, // 0xA8
    0x0E10, 0x0E11, 0x0E12, 0x0E13, 0x0E14, 0x0E15, 0x0E16, 0x0E17, // 0xB0
    0x0E18, 0x0E19, 0x0E1A, 0x0E1B, 0x0E1C, 0x0E1D, 0x0E1E, 0x0E1F, // 0xB8
    0x0E20, 0x0E21, 0x0E22, 0x0E23, 0x0E24, 0x0E25, 0x0E26, 0x0E27, // 0xC0
    0x0E28, 0x0E29, 0x0E2A, 0x0E2B, 0x0E2C, 0x0E2D, 0x0E2E, 0x0E2F, // 0xC8
    0x0E30, 0x0E31, 0x0E32, 0x0E33, 0x0E34, 0x0E35, 0x0E36, 0x0E37, // 0xD0
    0x0E38, 0x0E39, 0x0E3A, 0xF8C1, 0xF8C2, 0xF8C3, 0xF8C4, 0x0E3F, // 0xD8
    0x0E40, 0x0E41, 0x0E42, 0x0E43, 0x0E44, 0x0E45, 0x0E46, 0x0E47, // 0xE0
    0x0E48, 0x0E49, 0x0E4A, 0x0E4B, 0x0E4C, 0x0E4D, 0x0E4E, 0x0E4F, // 0xE8
    0x0E50, 0x0E51, 0x0E52, 0x0E53, 0x0E54, 0x0E55, 0x0E56, 0x0E57, // 0xF0
    0x0E58, 0x0E59, 0x0E5A, 0x0E5B, 0xF8C5, 0xF8C6, 0xF8C7, 0xF8C8, // 0xF8
};

// Code page 1252 (Western) as Windows converts it: 0xA0-0xFF are U+00A0-U+00FF;
// the five undefined bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls.
constexpr char16_t kCp1252High[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 0x98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, // 0xA0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, // 0xA8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, // 0xB8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, // 0xC0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, // 0xC8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, // 0xD0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, // 0xD8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, // 0xE0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, // 0xE8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7, // 0xF0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF, // 0xF8
};

// A combining character in the sense of the next-character step: a mark of
// category Mn, Mc or Me.
bool IsCombining(char32_t cp) {
    return QChar::isMark(cp);
}

// One supported single-byte code page, ready for the per-byte path: the code
// unit of every byte, a shared one-unit string per byte (so a one-byte cell
// costs a reference count, not an allocation), and which bytes join the cell
// before them under the plain rule (combining marks) and, after those, under
// the Thai rule (Thai marks).
// A one-unit cell string over a unit in the tables, which are never freed.
// Such a string has no reference count, so copying it into a cell and
// dropping it again costs no atomic operation: one of the larger costs per
// character of input before.
QString StaticCell(const char16_t& unit) {
    return QString::fromRawData(reinterpret_cast<const QChar*>(&unit), 1);
}

struct SingleByteCodePage {
    int codePage = 0;
    std::array<char16_t, 256> units{};
    // The way back: code unit to byte, sorted by unit for a binary search.
    std::array<std::pair<char16_t, std::uint8_t>, 256> bytesOf{};
    std::array<QString, 256> cells;
    std::array<bool, 256> combining{};
    std::array<bool, 256> thaiMark{};

    SingleByteCodePage(int cp, const char16_t (&high)[128]) : codePage(cp) {
        for (int b = 0; b < 256; ++b) {
            const char16_t u = b < 0x80 ? char16_t(b) : high[b - 0x80];
            units[b] = u;
            cells[b] = StaticCell(units[b]);
            combining[b] = IsCombining(u);
            thaiMark[b] = IsThaiMark(u);
            bytesOf[b] = {u, std::uint8_t(b)};
        }
        std::sort(bytesOf.begin(), bytesOf.end());
    }

    // The byte of unit; none when the code page lacks it.
    std::optional<std::uint8_t> ByteOf(char16_t unit) const {
        const auto it = std::lower_bound(bytesOf.begin(), bytesOf.end(),
                                         std::pair<char16_t, std::uint8_t>{unit, 0});
        if (it == bytesOf.end() || it->first != unit)
            return std::nullopt;
        return it->second;
    }
};

struct Tables {
    SingleByteCodePage cp437{437, kCp437High};
    SingleByteCodePage cp874{874, kCp874High};
    SingleByteCodePage cp1252{1252, kCp1252High};
    // One-unit strings for U+0000-U+00FF, for one-unit cells of text.
    std::array<char16_t, 256> latin1Units{};
    std::array<QString, 256> latin1Cells;

    Tables() {
        for (int u = 0; u < 256; ++u) {
            latin1Units[u] = char16_t(u);
            latin1Cells[u] = StaticCell(latin1Units[u]);
        }
    }
};

// Built once, on first use from any thread, and never destroyed, so that a
// worker still running at exit never sees destroyed strings.
const Tables& GetTables() {
    static const Tables* tables = new Tables();
    return *tables;
}

const SingleByteCodePage* FindCodePage(int codePage) {
    if (codePage == 0)
        codePage = SystemAnsiCodePage();
    const Tables& t = GetTables();
    switch (codePage) {
    case 437:
        return &t.cp437;
    case 874:
        return &t.cp874;
    case 1252:
        return &t.cp1252;
    default:
        return nullptr;
    }
}

bool UsesThaiRule(int codePage) {
    return codePage == 874 || (codePage == 0 && SystemAnsiCodePage() == 874);
}

// Length of the text up to its first zero byte, at most `length` bytes.
qsizetype TextLength(const std::uint8_t* bytes, qsizetype length) {
    if (length <= 0)
        return 0;
    const void* zero = std::memchr(bytes, 0, static_cast<size_t>(length));
    return zero ? static_cast<const std::uint8_t*>(zero) - bytes : length;
}

std::optional<QString> Decode(const std::uint8_t* bytes, qsizetype n, int codePage) {
    const SingleByteCodePage* page = FindCodePage(codePage);
    if (!page)
        return std::nullopt;
    QString text(n, Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < n; ++i)
        out[i] = QChar(page->units[bytes[i]]);
    return text;
}

// The per-byte path: splits n bytes (no zero among them) decoded in a
// single-byte code page. Gives the same cells as TextToCells over the decoded
// text, because every byte is one code unit and no table holds a surrogate.
int SplitBytes(CStringArray& cells, const std::uint8_t* bytes, qsizetype n,
               const SingleByteCodePage& page, bool thai) {
    if (cells.size() < n)
        cells.resize(n);
    QString* out = n > 0 ? cells.data() : nullptr;
    qsizetype count = 0;
    qsizetype p = 0;
    while (p < n) {
        qsizetype q = p + 1;
        while (q < n && page.combining[bytes[q]])
            ++q;
        if (thai) {
            while (q < n && page.thaiMark[bytes[q]])
                ++q;
        }
        if (q == p + 1) {
            out[count++] = page.cells[bytes[p]];
        } else {
            QString cell(q - p, Qt::Uninitialized);
            QChar* c = cell.data();
            for (qsizetype i = p; i < q; ++i)
                *c++ = QChar(page.units[bytes[i]]);
            out[count++] = std::move(cell);
        }
        p = q;
    }
    cells.resize(count);
    return static_cast<int>(count);
}

int BytesToCellsImpl(CStringArray& cells, const std::uint8_t* bytes, qsizetype n, int codePage) {
    const SingleByteCodePage* page = bytes ? FindCodePage(codePage) : nullptr;
    if (!page) {
        cells.clear();
        return 0;
    }
    return SplitBytes(cells, bytes, n, *page, UsesThaiRule(codePage));
}

// Length in code units of the character that starts at p (p < text.size()):
// 2 for a surrogate pair, otherwise 1.
qsizetype CharLength(QStringView text, qsizetype p, char32_t* cp) {
    const char16_t u = text[p].unicode();
    if (QChar::isHighSurrogate(u) && p + 1 < text.size() &&
        QChar::isLowSurrogate(text[p + 1].unicode())) {
        *cp = QChar::surrogateToUcs4(u, text[p + 1].unicode());
        return 2;
    }
    *cp = u;
    return 1;
}

// The next-character step: from p over one character and every combining
// character that follows it.
qsizetype NextCharStep(QStringView text, qsizetype p) {
    const qsizetype n = text.size();
    char32_t cp;
    qsizetype q = p + CharLength(text, p, &cp);
    while (q < n) {
        const qsizetype len = CharLength(text, q, &cp);
        if (!IsCombining(cp))
            break;
        q += len;
    }
    return q;
}

} // namespace

std::optional<QString> CUnicodeConverter::ToWide(const char* bytes, int codePage) {
    if (!bytes)
        return std::nullopt;
    return Decode(reinterpret_cast<const std::uint8_t*>(bytes),
                  static_cast<qsizetype>(std::strlen(bytes)), codePage);
}

std::optional<QString> CUnicodeConverter::ToWide(const std::uint8_t* bytes, qsizetype length,
                                                 int codePage) {
    if (!bytes)
        return std::nullopt;
    return Decode(bytes, TextLength(bytes, length), codePage);
}

namespace {

// text in page (none: ASCII only); counts the characters that became '?'.
QByteArray Encode(QStringView text, const SingleByteCodePage* page, int& missing) {
    QByteArray bytes;
    bytes.reserve(text.size());
    missing = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            // No single-byte code page holds a character outside the BMP.
            ++i;
            ++missing;
            bytes.append('?');
            continue;
        }
        std::optional<std::uint8_t> byte;
        if (page)
            byte = page->ByteOf(u);
        else if (u < 0x80)
            byte = std::uint8_t(u);
        if (!byte)
            ++missing;
        bytes.append(byte ? char(*byte) : '?');
    }
    return bytes;
}

} // namespace

QByteArray CUnicodeConverter::FromWide(QStringView text, int codePage) {
    const SingleByteCodePage* page = FindCodePage(codePage);
    int missing = 0;
    QByteArray bytes = Encode(text, page, missing);
    if (missing == 0)
        return bytes;
    // A letter typed as base and accent may have a byte as one character.
    // Only then, since composing also puts marks into their canonical order,
    // which would change bytes that had a place as they were.
    int composedMissing = 0;
    QByteArray composed =
        Encode(text.toString().normalized(QString::NormalizationForm_C), page, composedMissing);
    return composedMissing < missing ? composed : bytes;
}

int SystemAnsiCodePage() {
    static const int codePage = QLocale::system().language() == QLocale::Thai ? 874 : 1252;
    return codePage;
}

int BytesToCells(CStringArray& cells, const char* bytes, int codePage) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes);
    return BytesToCellsImpl(cells, b, b ? static_cast<qsizetype>(std::strlen(bytes)) : 0, codePage);
}

int BytesToCells(CStringArray& cells, const std::uint8_t* bytes, qsizetype length, int codePage) {
    return BytesToCellsImpl(cells, bytes, bytes ? TextLength(bytes, length) : 0, codePage);
}

int TextToCells(CStringArray& cells, QStringView text, int codePage) {
    // A U+0000 ends the text, as the terminator of a wide string does.
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        text = text.first(nul);
    const qsizetype n = text.size();
    const bool thai = UsesThaiRule(codePage);
    const Tables& tables = GetTables();

    if (cells.size() < n)
        cells.resize(n);
    QString* out = n > 0 ? cells.data() : nullptr;
    qsizetype count = 0;
    qsizetype p = 0;
    while (p < n) {
        qsizetype q = NextCharStep(text, p);
        if (thai) {
            while (q < n && IsThaiMark(text[q].unicode()))
                ++q;
        }
        const char16_t first = text[p].unicode();
        if (q == p + 1 && first < 0x100)
            out[count++] = tables.latin1Cells[first];
        else
            out[count++] = text.sliced(p, q - p).toString();
        p = q;
    }
    cells.resize(count);
    return static_cast<int>(count);
}
