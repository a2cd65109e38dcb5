// Text decoding, cell splitting and the string-array helpers.

#include "CUnicodeConverter.h"
#include "StringArray.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

// Readable failure messages for QString and cell lists (found by argument-
// dependent lookup; internal linkage keeps it out of other test files).
static void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

using Cells = std::vector<std::u16string>;

// Copies code units into plain std::u16string, so cells compare unit by unit and a lone surrogate
// such as U+D800 survives to be checked.
Cells ToCells(const CStringArray& arr) {
    Cells out;
    // The length goes in beside the pointer, so a cell is copied whole instead of up to its first
    // zero unit.
    for (const QString& s : arr)
        out.emplace_back(reinterpret_cast<const char16_t*>(s.utf16()), s.size());
    return out;
}

// An array that already holds elements, so that every case also checks that a
// split leaves exactly its cells behind.
CStringArray Stale() {
    // Ten elements are more than the longest expected list in the two split tables (ClockText,
    // with 8), so a split that overwrites from the front without shrinking the array leaves a
    // visible tail. Keep it longer than the expected lists when adding cases.
    return {"x", "y", "z", "w", "v", "u", "t", "s", "r", "q"};
}

// ---------------------------------------------------------------------------
// BytesToCells

struct BytesCase {
    const char* name;
    // A literal with an inner zero needs the constructor that takes a length, as in
    // ZeroByteEndsText; without it the string would end at "A" and the sized overload would never
    // meet the zero.
    std::string bytes; // may hold zero bytes; passed zero-terminated
    int codePage;
    // Empty stands both for text without cells and for a code page that cannot be decoded:
    // BytesToCells returns 0 and clears the array in both cases.
    Cells expected;
};

// GoogleTest finds this overload through the parameter's namespace and prints the case name
// instead of a dump of the struct.
void PrintTo(const BytesCase& c, std::ostream* os) {
    *os << c.name;
}

// The same bytes appear under different pages to show that the page picks both the characters and
// the joining rule: A1 D4 is one cell in 874 (U+0E01 with the mark U+0E34) but two cells in 437.
// Bytes without a character of their own still give a cell: 81 becomes U+0081 in 874 and 1252, and
// DB becomes U+F8C1 in 874.
const BytesCase kBytesCases[] = {
    {"Abc437", "ABC", 437, {u"A", u"B", u"C"}},
    {"Pound437", "\x9C", 437, {u"\u00A3"}},
    {"FileSeparatorStaysControl437", "\x1C", 437, {u"\u001C"}},
    {"ControlsStayControls437",
     "\x01\x0D\x0A\x1F\x7F",
     437,
     {u"\u0001", u"\r", u"\n", u"\u001F", u"\u007F"}},
    {"HighHalf437",
     "\x80\xB0\xE1\x9E\xFF",
     437,
     {u"\u00C7", u"\u2591", u"\u00DF", u"\u20A7", u"\u00A0"}},
    {"ZeroByteEndsText", std::string("A\0BC", 4), 437, {u"A"}},
    {"LeadingZeroByte", std::string("\0AB", 3), 437, {}},
    {"Empty437", "", 437, {}},
    {"UnknownCodePage", "ABC", 12345, {}},
    {"Utf8IsNotSupported", "ABC", 65001, {}},
    {"ThaiKoKaiSaraI874", "\xA1\xD4", 874, {u"\u0E01\u0E34"}},
    {"ThaiBaseVowelTone874", "\xA1\xD4\xE8\xA2", 874, {u"\u0E01\u0E34\u0E48", u"\u0E02"}},
    {"ThaiFongmanJoinsOnlyByThaiRule874", "\xA1\xEF", 874, {u"\u0E01\u0E4F"}},
    {"ThaiSaraAmIsNoMark874", "\xA1\xD3", 874, {u"\u0E01", u"\u0E33"}},
    {"ThaiMarkWithoutBase874", "\xD4\xA1", 874, {u"\u0E34", u"\u0E01"}},
    {"ThaiBytesIn437StaySeparate", "\xA1\xD4", 437, {u"\u00ED", u"\u2558"}},
    {"ThaiWindowsExtras874",
     "\x80\x85\x81\xDB\xFF",
     874,
     {u"\u20AC", u"\u2026", u"\u0081", u"\uF8C1", u"\uF8C8"}},
    {"Western1252", "\x80\x81\x9F\xE9", 1252, {u"\u20AC", u"\u0081", u"\u0178", u"\u00E9"}},
};

class BytesToCellsCases : public testing::TestWithParam<BytesCase> {};

// Sends one input down three routes, each into its own stale array: the zero-terminated overload,
// the sized overload, and ToWide followed by TextToCells. A change to one route that the others do
// not share fails here.
TEST_P(BytesToCellsCases, SplitsIntoExactlyTheExpectedCells) {
    const BytesCase& c = GetParam();
    CStringArray cells = Stale();
    const int n = BytesToCells(cells, c.bytes.c_str(), c.codePage);
    EXPECT_EQ(n, static_cast<int>(c.expected.size()));
    EXPECT_EQ(ToCells(cells), c.expected);

    // The sized overload gives the same, and also stops at a zero byte.
    CStringArray sized = Stale();
    // Here the real length is passed, zeros included. For "A\0BC" the function is told 4 bytes and
    // has to stop at the second one by itself to give the single cell "A".
    const int m = BytesToCells(sized, reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                               static_cast<qsizetype>(c.bytes.size()), c.codePage);
    EXPECT_EQ(m, n);
    EXPECT_EQ(ToCells(sized), c.expected);

    // And the two steps give the same: TextToCells over ToWide.
    const std::optional<QString> wide = CUnicodeConverter::ToWide(c.bytes.c_str(), c.codePage);
    CStringArray viaText = Stale();
    // ToWide has no value for an unknown page such as 12345, so there is nothing to split. The
    // comma expression then clears the stale elements and yields 0, matching what BytesToCells
    // does for such a page.
    const int k = wide ? TextToCells(viaText, *wide, c.codePage) : (viaText.clear(), 0);
    EXPECT_EQ(k, n);
    EXPECT_EQ(ToCells(viaText), c.expected);
}

INSTANTIATE_TEST_SUITE_P(TextDecoding, BytesToCellsCases, testing::ValuesIn(kBytesCases),
                         [](const testing::TestParamInfo<BytesCase>& i) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // wants each name once per suite, so case names must keep to that.
                             return std::string(i.param.name);
                         });

// ---------------------------------------------------------------------------
// TextToCells

struct TextCase {
    const char* name;
    std::u16string text; // may hold U+0000
    // The text is already decoded, so the page selects just the joining rule: 874 brings in the
    // Thai rule, 437 the plain one, and 0 follows the system page.
    int codePage;
    Cells expected;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

// U+0E4F is punctuation in Unicode, not a combining mark, so it joins its base under 874 and
// stands alone under 437. Order matters under 874: ordinary marks are taken first, then Thai ones.
// U+0E01 U+0301 U+0E4F is therefore one cell, while U+0E01 U+0E4F U+0301 ends after U+0E4F and
// leaves U+0301 as a second cell. The lone surrogate literal is written in two pieces because a
// hex escape would otherwise swallow the "A" as a further digit.
const TextCase kTextCases[] = {
    {"CombiningMarkJoinsBase", u"e\u0301", 437, {u"e\u0301"}},
    {"SeveralMarksJoinOneBase", u"e\u0301\u0323x", 0, {u"e\u0301\u0323", u"x"}},
    {"MarkWithoutBaseIsACell", u"\u0301a", 437, {u"\u0301", u"a"}},
    {"EnclosingMarkJoins", u"1\u20E3", 437, {u"1\u20E3"}},
    {"SpacingMarkJoins", u"\u0915\u093F", 437, {u"\u0915\u093F"}},
    {"SurrogatePairIsOneCell", u"\U0001F600A", 437, {u"\U0001F600", u"A"}},
    {"MarkAfterSurrogatePairJoins", u"\U0001F600\u0301", 437, {u"\U0001F600\u0301"}},
    {"LoneSurrogateIsACell",
     u"\xD800"
     u"A",
     437,
     {u"\xD800", u"A"}},
    {"CrLfAreTwoCells", u"\r\n", 437, {u"\r", u"\n"}},
    {"ThaiMarksJoinUnderThaiRule", u"\u0E01\u0E4F", 874, {u"\u0E01\u0E4F"}},
    {"ThaiFongmanAloneUnderPlainRule", u"\u0E01\u0E4F", 437, {u"\u0E01", u"\u0E4F"}},
    {"ThaiRuleTakesThaiMarksAfterCombining", u"\u0E01\u0301\u0E4F", 874, {u"\u0E01\u0301\u0E4F"}},
    {"ThaiRuleStopsAtNonThaiMarkAfterThaiMark",
     u"\u0E01\u0E4F\u0301",
     874,
     {u"\u0E01\u0E4F", u"\u0301"}},
    {"NulEndsText", std::u16string(u"A\0B", 3), 437, {u"A"}},
    {"Empty", u"", 437, {}},
    {"ClockText", u"12:34:56", 0, {u"1", u"2", u":", u"3", u"4", u":", u"5", u"6"}},
};

class TextToCellsCases : public testing::TestWithParam<TextCase> {};

TEST_P(TextToCellsCases, SplitsIntoExactlyTheExpectedCells) {
    const TextCase& c = GetParam();
    CStringArray cells = Stale();
    const int n =
        TextToCells(cells, QStringView(c.text.data(), qsizetype(c.text.size())), c.codePage);
    EXPECT_EQ(n, static_cast<int>(c.expected.size()));
    EXPECT_EQ(ToCells(cells), c.expected);
}

INSTANTIATE_TEST_SUITE_P(TextDecoding, TextToCellsCases, testing::ValuesIn(kTextCases),
                         [](const testing::TestParamInfo<TextCase>& i) {
                             return std::string(i.param.name);
                         });

// ---------------------------------------------------------------------------
// Decoding details

TEST(TextDecoding, Cp437EveryByteIsOneCellOfOneUnit) {
    // Starts at 1 because byte 0 ends the text and would give no cell.
    for (int b = 1; b < 256; ++b) {
        const char bytes[2] = {static_cast<char>(b), 0};
        CStringArray cells;
        ASSERT_EQ(BytesToCells(cells, bytes, 437), 1) << "byte " << b;
        // Stops the test here on a wrong size, since the checks below index into the cell.
        ASSERT_EQ(cells.at(0).size(), 1) << "byte " << b;
        // The lower half must come through unchanged. In the upper half the lowest character is
        // U+00A0, from byte FF, so a result between U+0080 and U+009F would mean that a byte was
        // passed through undecoded.
        if (b < 0x80)
            EXPECT_EQ(cells.at(0).at(0).unicode(), b) << "byte " << b;
        else
            EXPECT_GE(cells.at(0).at(0).unicode(), 0xA0) << "byte " << b;
    }
}

// Keeps two outcomes apart: empty input is a success holding an empty string, while an unknown
// page or a null pointer gives no value at all. An optional without a value does not equal
// QString(), so the comparisons with it also prove success.
TEST(TextDecoding, ToWide) {
    EXPECT_EQ(CUnicodeConverter::ToWide("A\x9C", 437), QStringView(u"A\u00A3").toString());
    EXPECT_EQ(CUnicodeConverter::ToWide("", 437), QString());
    EXPECT_FALSE(CUnicodeConverter::ToWide("ABC", 12345).has_value());
    EXPECT_FALSE(CUnicodeConverter::ToWide(nullptr, 437).has_value());
    const std::uint8_t bytes[] = {'A', 'B', 0, 'C'};
    // Whichever comes first ends the text: with a length of 4 the zero at index 2 does, giving
    // "AB"; with a length of 1 the length does, giving "A".
    EXPECT_EQ(CUnicodeConverter::ToWide(bytes, 4, 437), QStringView(u"AB").toString());
    EXPECT_EQ(CUnicodeConverter::ToWide(bytes, 1, 437), QStringView(u"A").toString());
    EXPECT_EQ(CUnicodeConverter::ToWide(bytes, 0, 437), QString());
    // Code page 0 is the system ANSI code page.
    EXPECT_EQ(CUnicodeConverter::ToWide("\xA1", 0),
              CUnicodeConverter::ToWide("\xA1", SystemAnsiCodePage()));
}

// A null source still empties the target. The sized overload has to notice the null even though
// the length says 5 bytes.
TEST(TextDecoding, NullBytesGiveNoCells) {
    CStringArray cells = Stale();
    EXPECT_EQ(BytesToCells(cells, nullptr, 437), 0);
    EXPECT_TRUE(cells.isEmpty());
    // The first call emptied the array, so it is filled again; otherwise the second isEmpty check
    // would prove nothing.
    cells = Stale();
    EXPECT_EQ(BytesToCells(cells, static_cast<const std::uint8_t*>(nullptr), 5, 437), 0);
    EXPECT_TRUE(cells.isEmpty());
}

TEST(TextDecoding, CodePageZeroUsesThaiRuleOnlyForThaiSystem) {
    const int ansi = SystemAnsiCodePage();
    EXPECT_TRUE(ansi == 874 || ansi == 1252);
    CStringArray cells;
    // The pair U+0E01 U+0E4F tells the rules apart: one cell if page 0 resolves to 874, two if it
    // resolves to 1252.
    EXPECT_EQ(TextToCells(cells, u"\u0E01\u0E4F", 0), ansi == 874 ? 1 : 2);
}

// Probes both sides of the edges of three ranges: U+0E31 alone, U+0E34 to U+0E3A, and U+0E47 to
// U+0E4F. U+0E33 must stay outside, which is why the bytes A1 D3 split into two cells in the table
// above.
TEST(TextDecoding, IsThaiMarkBoundaries) {
    const struct {
        char16_t u;
        bool mark;
    } cases[] = {{0x0E30, false}, {0x0E31, true}, {0x0E32, false}, {0x0E33, false},
                 {0x0E34, true},  {0x0E3A, true}, {0x0E3B, false}, {0x0E46, false},
                 {0x0E47, true},  {0x0E4F, true}, {0x0E50, false}, {u'A', false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsThaiMark(c.u), c.mark) << std::hex << int(c.u);
}

// BytesToCells (the per-byte path) must equal TextToCells over ToWide for any
// input, in every supported code page.
TEST(TextDecoding, BytesPathEqualsTextPathOnRandomInput) {
    // The fixed seed and the bare modulo, instead of a library distribution, give the same bytes
    // on every platform, so a failing round can be repeated.
    std::mt19937 rng(1234);
    const int pages[] = {437, 874, 1252, 0};
    for (int page : pages) {
        for (int round = 0; round < 300; ++round) {
            // Lengths run from 0 to 23. Zero bytes can turn up inside, in which case both routes
            // must end the text at the same place.
            std::string bytes(rng() % 24, '\0');
            for (char& ch : bytes)
                ch = static_cast<char>(rng() % 256);
            CStringArray a = Stale();
            CStringArray b = Stale();
            const int n = BytesToCells(a, bytes.c_str(), page);
            const std::optional<QString> wide = CUnicodeConverter::ToWide(bytes.c_str(), page);
            ASSERT_TRUE(wide.has_value());
            ASSERT_EQ(TextToCells(b, *wide, page), n) << "page " << page;
            ASSERT_EQ(a, b) << "page " << page;
            // Joining the cells must give back the decoded text exactly, which shows that
            // splitting drops, repeats or reorders nothing. Comparing the two arrays alone would
            // miss an error common to both routes.
            ASSERT_EQ(a.join(QString()), *wide) << "page " << page;
        }
    }
}

TEST(TextDecoding, SharedArrayIsNotChanged) {
    CStringArray cells = Stale();
    // Qt lists share one buffer between copies until one of them is written. The split must
    // therefore detach before it changes elements, or the copy would change too.
    const CStringArray copy = cells;
    BytesToCells(cells, "AB", 437);
    EXPECT_EQ(copy, Stale());
    EXPECT_EQ(cells, (CStringArray{"A", "B"}));
}

// ---------------------------------------------------------------------------
// ParseSmallNumber

TEST(TextDecoding, ParseSmallNumber) {
    // Length decides first: empty text or more than two characters gives the default, so "123"
    // gives -9. Within one or two characters leading white space is skipped, a sign is accepted,
    // and reading stops at the first character that is no digit: "1a" gives 1, while "a1" and "-"
    // give 0. Thus "x" with default 42 gives 0, not 42. No row parses to -9, so that value always
    // marks the default.
    const struct {
        const char16_t* text;
        int def;
        int expected;
    } cases[] = {
        {u"7", -9, 7},   {u"12", -9, 12}, {u" ", -9, 0},   {u"123", -9, -9}, {u"", -9, -9},
        {u"-5", -9, -5}, {u"+5", -9, 5},  {u"-", -9, 0},   {u"+", -9, 0},    {u" 9", -9, 9},
        {u"9 ", -9, 9},  {u"\t3", -9, 3}, {u"1a", -9, 1},  {u"a1", -9, 0},   {u"--", -9, 0},
        {u"99", -9, 99}, {u"00", -9, 0},  {u"1234", 4, 4}, {u"x", 42, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseSmallNumber(QStringView(c.text), c.def), c.expected)
            << '"' << QString::fromUtf16(c.text).toStdString() << '"';
}

// ---------------------------------------------------------------------------
// String-array helpers

TEST(TextDecoding, StringAtChecksIndex) {
    CStringArray arr{"a", "b"};
    EXPECT_EQ(StringAt(arr, 1), "b");
    // The overload for a changeable array returns a reference, so the assignment writes into the
    // array itself.
    StringAt(arr, 0) = "c";
    EXPECT_EQ(arr, (CStringArray{"c", "b"}));
    EXPECT_THROW(StringAt(arr, 2), std::out_of_range);
    EXPECT_THROW(StringAt(arr, -1), std::out_of_range);
    // Goes through a const reference to reach the const overload, which must check the index as
    // well.
    const CStringArray& carr = arr;
    EXPECT_THROW(StringAt(carr, 2), std::out_of_range);
    EXPECT_THROW(StringAt(CStringArray(), 0), std::out_of_range);
}

// Matches whole elements with exact case and returns the first hit: "b" is found at 2, past the
// "B" at 1 and ahead of its duplicate at 3. An empty search text matches an empty element, not
// just anything.
TEST(TextDecoding, FindString) {
    const CStringArray arr{"a", "B", "b", "b", ""};
    EXPECT_EQ(FindString(arr, u"b"), 2);
    EXPECT_EQ(FindString(arr, u"a"), 0);
    EXPECT_EQ(FindString(arr, u"A"), -1);
    EXPECT_EQ(FindString(arr, u""), 4);
    EXPECT_EQ(FindString(arr, u"bb"), -1);
    EXPECT_EQ(FindString(CStringArray(), u"a"), -1);
}

TEST(TextDecoding, CopyStringsGrowsToAtPlusCountPlusOne) {
    CStringArray target{"0", "1"};
    const CStringArray source{"x", "y", "z"};
    // Writing 3 elements at index 1 needs 1 + 3 = 4 places, and the target grows to one more, 5.
    // The extra last element is empty.
    EXPECT_TRUE(CopyStrings(target, 1, source, 3));
    EXPECT_EQ(target, (CStringArray{"0", "x", "y", "z", ""}));

    // Exactly at + count elements is still "shorter": it gains one.
    CStringArray exact{"0", "1", "2"};
    EXPECT_TRUE(CopyStrings(exact, 1, source, 2));
    EXPECT_EQ(exact, (CStringArray{"0", "x", "y", ""}));

    // A longer target keeps its size and its other elements.
    CStringArray longer{"0", "1", "2", "3", "4", "5"};
    EXPECT_TRUE(CopyStrings(longer, 2, source, 2));
    EXPECT_EQ(longer, (CStringArray{"0", "1", "x", "y", "4", "5"}));

    // Count 0 copies nothing.
    CStringArray none{"0"};
    EXPECT_TRUE(CopyStrings(none, 0, source, 0));
    EXPECT_EQ(none, (CStringArray{"0"}));
}

TEST(TextDecoding, CopyStringsOutOfRangeThrowsAndChangesNothing) {
    const CStringArray source{"x", "y"};
    CStringArray target{"0", "1"};
    // The source has 2 elements and 3 are asked for. The range is checked before anything is
    // written, so the first two are not copied either.
    EXPECT_THROW(CopyStrings(target, 0, source, 3), std::out_of_range);
    EXPECT_EQ(target, (CStringArray{"0", "1"}));
    EXPECT_THROW(CopyStrings(target, -1, source, 1), std::out_of_range);
    EXPECT_EQ(target, (CStringArray{"0", "1"}));
}

TEST(TextDecoding, CopyStringRange) {
    CStringArray target{"0"};
    const CStringArray source{"a", "b", "c", "d"};
    // Copies 2 elements from source index 1 to target index 2. The target grows from 1 to 2 + 2 +
    // 1 = 5, which leaves empty strings both in the gap at index 1 and at the end.
    EXPECT_TRUE(CopyStringRange(target, 2, source, 1, 2));
    EXPECT_EQ(target, (CStringArray{"0", "", "b", "c", ""}));

    CStringArray t2{"0"};
    EXPECT_THROW(CopyStringRange(t2, 0, source, 3, 2), std::out_of_range);
    EXPECT_THROW(CopyStringRange(t2, 0, source, -1, 1), std::out_of_range);
    // A successful copy of 2 elements would have grown this array to 3; a refused one must not
    // leave it grown.
    EXPECT_EQ(t2, (CStringArray{"0"}));

    // Within one array: the source is read after the growth, in increasing i.
    CStringArray self{"a", "b", "c"};
    EXPECT_TRUE(CopyStringRange(self, 0, self, 1, 2));
    EXPECT_EQ(self, (CStringArray{"b", "c", "c"})); // 0 + 2 + 1 = 3: no growth
    CStringArray grows{"a", "b"};
    EXPECT_TRUE(CopyStringRange(grows, 2, grows, 1, 2)); // grows to 5, then reads [1], [2]
    // Index 2 did not exist before the growth. The first step writes "b" there, and the second
    // reads that new "b" and puts it at index 3.
    EXPECT_EQ(grows, (CStringArray{"a", "b", "b", "b", ""}));
}

TEST(TextDecoding, FillStrings) {
    CStringArray arr{"a", "b", "c", "d"};
    EXPECT_TRUE(FillStrings(arr, 1, 2, " "));
    EXPECT_EQ(arr, (CStringArray{"a", " ", " ", "d"}));
    EXPECT_TRUE(FillStrings(arr, 0, 0, "x"));
    EXPECT_EQ(arr, (CStringArray{"a", " ", " ", "d"}));

    // The fill string may be an element of the array itself.
    EXPECT_TRUE(FillStrings(arr, 0, 4, arr.at(3)));
    EXPECT_EQ(arr, (CStringArray{"d", "d", "d", "d"}));

    // The array must already hold the elements: no growth.
    EXPECT_THROW(FillStrings(arr, 3, 2, "x"), std::out_of_range);
    EXPECT_THROW(FillStrings(arr, -1, 1, "x"), std::out_of_range);
    // The refused fill at index 3 used "x", and index 3 itself was in range, so a partial fill
    // would show up here.
    EXPECT_EQ(arr, (CStringArray{"d", "d", "d", "d"}));
}

TEST(TextDecoding, MoveStrings) {
    CStringArray down{"a", "b", "c", "d", "e"};
    // The arguments are target index, source index and count, and the result is the count.
    // Elements are copied, not taken out, so the old last "e" remains after the shift.
    EXPECT_EQ(MoveStrings(down, 0, 1, 4), 4);
    EXPECT_EQ(down, (CStringArray{"b", "c", "d", "e", "e"}));

    // Towards higher indexes with overlap, increasing i repeats the first element.
    CStringArray up{"a", "b", "c", "d", "e"};
    EXPECT_EQ(MoveStrings(up, 1, 0, 3), 3);
    // Index 1 receives "a", index 2 then reads that "a" from index 1, and index 3 reads it from
    // index 2.
    EXPECT_EQ(up, (CStringArray{"a", "a", "a", "a", "e"}));

    CStringArray apart{"a", "b", "c", "d"};
    EXPECT_EQ(MoveStrings(apart, 2, 0, 2), 2);
    EXPECT_EQ(apart, (CStringArray{"a", "b", "a", "b"}));

    CStringArray same{"a", "b"};
    EXPECT_EQ(MoveStrings(same, 0, 0, 2), 2);
    EXPECT_EQ(same, (CStringArray{"a", "b"}));
    EXPECT_EQ(MoveStrings(same, 0, 1, 0), 0);

    CStringArray bad{"a", "b", "c"};
    // Source and target ranges are checked separately: here the source would end at 1 + 3 = 4 in
    // an array of 3, and in the next call the target would. Both checks come before the first
    // write.
    EXPECT_THROW(MoveStrings(bad, 0, 1, 3), std::out_of_range);
    EXPECT_THROW(MoveStrings(bad, 1, 0, 3), std::out_of_range);
    EXPECT_THROW(MoveStrings(bad, -1, 0, 1), std::out_of_range);
    EXPECT_EQ(bad, (CStringArray{"a", "b", "c"}));
}

TEST(TextDecoding, SortNoCaseIsAscendingAndStable) {
    CStringArray arr{"b", "A", "a", "B", "c", "_", "10", "9"};
    EXPECT_TRUE(SortNoCase(arr));
    // Digits compare as characters, so "10" precedes "9". The underscore (5F) comes before the
    // letters because they compare as lower case (from 61); folding to upper case (from 41) would
    // put it after them. Equal letters keep their input order: "A" before "a", but "b" before "B".
    EXPECT_EQ(arr, (CStringArray{"10", "9", "_", "A", "a", "b", "B", "c"}));

    CStringArray empty;
    EXPECT_TRUE(SortNoCase(empty));
    EXPECT_TRUE(empty.isEmpty());
    CStringArray one{"Z"};
    EXPECT_TRUE(SortNoCase(one));
    EXPECT_EQ(one, CStringArray{"Z"});
}

} // namespace

// ---------------------------------------------------------------------------
// FromWide

struct FromWideCase {
    const char* name;
    std::u16string text;
    int codePage;
    std::string bytes;
};

void PrintTo(const FromWideCase& c, std::ostream* os) {
    *os << c.name;
}

// A character that the page lacks becomes one question mark, and a surrogate pair counts as one
// character. Sequences are composed where possible: "e" with U+0301 becomes E9 in 1252. Unlike
// ToWide, an unknown page is no failure here: ASCII passes and the rest turns into question marks.
const FromWideCase kFromWideCases[] = {
    {"Ascii437", u"Total 12.50", 437, "Total 12.50"},
    {"ControlsAndZeroPass1252", std::u16string(u"\x1B@\0\r\n", 5), 1252,
     std::string("\x1B@\0\r\n", 5)},
    {"Pound437", u"\u00A3\u00E9\u2591", 437, "\x9C\x82\xB0"},
    {"EuroLacking437", u"\u20AC5", 437, "?5"},
    {"Euro1252", u"\u20AC\u00FF\u0178", 1252, "\x80\xFF\x9F"},
    {"ThaiLacking1252", u"\u0E01x", 1252, "?x"},
    {"Thai874", u"\u0E01\u0E48\u0E33\u20AC", 874, "\xA1\xE8\xD3\x80"},
    {"LatinLacking874", u"\u00E9", 874, "?"},
    // Marks keep the order they came in, though composing would reorder them.
    {"ThaiMarksKeepTheirOrder874", u"\u0E01\u0E48\u0E38", 874, "\xA1\xE8\xD8"},
    {"DecomposedIsComposed1252", u"e\u0301", 1252, "\xE9"},
    {"AngstromSignIsRingA1252", u"\u212B", 1252, "\xC5"},
    {"PairIsOneCharacter437", u"a\U0001F600b", 437, "a?b"},
    {"LoneSurrogate437",
     u"a\xD800"
     u"b",
     437, "a?b"},
    {"UnknownCodePageKeepsAscii", u"A\u00E9\u0E01~", 12345, "A??~"},
    {"Empty", u"", 437, ""},
};

class FromWideCases : public testing::TestWithParam<FromWideCase> {};

TEST_P(FromWideCases, EncodesEveryCharacterOrQuestionMark) {
    const FromWideCase& c = GetParam();
    // The view carries its length, and a zero unit does not end the text in this direction: the
    // 1252 case expects the zero byte in the middle of its output.
    const QByteArray bytes = CUnicodeConverter::FromWide(
        QStringView(c.text.data(), static_cast<qsizetype>(c.text.size())), c.codePage);
    EXPECT_EQ(bytes.toStdString(), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(TextDecoding, FromWideCases, testing::ValuesIn(kFromWideCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every byte of every code page comes back from its character, code page 0
// included (it stands for one of the others).
TEST(TextDecoding, FromWideInvertsToWideForEveryByte) {
    for (const int codePage : {437, 874, 1252, 0}) {
        for (int b = 1; b < 256; ++b) {
            const char byte[2] = {char(b), 0};
            const std::optional<QString> text = CUnicodeConverter::ToWide(byte, codePage);
            ASSERT_TRUE(text.has_value());
            // This covers bytes without a regular character too: 81 in 1252 decodes to U+0081 and
            // must return as 81, not as a question mark.
            EXPECT_EQ(CUnicodeConverter::FromWide(*text, codePage), QByteArray(1, char(b)))
                << "code page " << codePage << " byte " << b;
        }
    }
    // The two supported system pages disagree on this text: 1252 gives E9 and a question mark, 874
    // a question mark and A1. Resolving page 0 to the wrong one would therefore show.
    EXPECT_EQ(CUnicodeConverter::FromWide(u"\u00E9\u0E01", 0),
              CUnicodeConverter::FromWide(u"\u00E9\u0E01", SystemAnsiCodePage()));
}
