/*
 * Runs byte streams through a command buffer in chosen chunks and compares the units handed to the
 * callback, and the bytes left waiting, with expected values. A unit is a number with its bytes:
 * from 0 up it is a command, -1 is plain text, and -3 is the first byte of a command given up
 * because its end did not come. Replay does the feeding and leaves an unfinished tail in the
 * buffer, where Buffered reads it. Later tests cover oversized input, the buffer's state during a
 * callback, and the table lookup.
 */
#include "CCommandBuffer.h"
#include "VNTCommandBuffer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Unit {
    int number;
    Bytes bytes;
    bool operator==(const Unit&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Unit& u) {
    os << "{" << u.number << ":";
    // The cast to int prints a number instead of a character, and going back to decimal keeps the
    // next unit's number readable: command 6 with byte 0x0D prints as "{6: d}".
    for (auto b : u.bytes)
        os << " " << std::hex << int(b) << std::dec;
    return os << "}";
}

// Takes ints so that hex values and character literals can be mixed in one list; each is cut to
// eight bits.
Bytes B(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// A zero byte ends the literal, and a \x escape swallows any hex digits after it, so "\x1BA" is
// not ESC and 'A'. Build such input with B or Cat.
Bytes S(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Feeds the chunks through the driving loop and records every unit.
std::vector<Unit> Replay(CCommandBuffer& buffer, const std::vector<Bytes>& chunks) {
    std::vector<Unit> units;
    CCommandBuffer::Scratch scratch{};
    for (const auto& chunk : chunks) {
        buffer.Feed(chunk.data(), static_cast<int>(chunk.size()), scratch,
                    [&](int number, const std::uint8_t* bytes, int length) {
                        // The bytes are copied during the callback, so the recorded units do not
                        // depend on the memory the pointer refers to.
                        units.push_back({number, Bytes(bytes, bytes + length)});
                    });
    }
    return units;
}

Bytes Buffered(const CCommandBuffer& buffer) {
    return Bytes(buffer.Begin(), buffer.End());
}

struct FramingCase {
    const char* name;
    // Chunk borders are part of the input: 62 bytes with the end byte in the same chunk form one
    // command, while 61 bytes without it are given up before the end byte arrives.
    std::vector<Bytes> chunks;
    std::vector<Unit> units;
    Bytes buffered;
};

class NativeFraming : public ::testing::TestWithParam<FramingCase> {};

TEST_P(NativeFraming, Replay) {
    const auto& c = GetParam();
    VNTCommandBuffer buffer;
    EXPECT_EQ(Replay(buffer, c.chunks), c.units);
    EXPECT_EQ(Buffered(buffer), c.buffered);
}

const Bytes kSixty(60, 'x');

// In EscapeNotContinued, 1B 04 could still become a command, but 06 rules that out. Only the 1B
// then goes out as text, and matching starts again at 04, which gives command 2 with 04 06. For
// variable commands the limit without an end byte is 48: 05 and 46 characters make 47 and wait,
// one more drops the 05 as -3 and frees the rest as text.
INSTANTIATE_TEST_SUITE_P(
    Cases, NativeFraming,
    ::testing::Values(
        FramingCase{"Empty", {}, {}, {}},
        FramingCase{"LoneEscapeWaits", {B({0x1B})}, {}, B({0x1B})},
        FramingCase{"EscapePrefixWaits", {B({0x1B, 0x04, 0x05})}, {}, B({0x1B, 0x04, 0x05})},
        FramingCase{"TextBeforeEscape", {S("AB\x1B")}, {{-1, S("AB")}}, B({0x1B})},
        FramingCase{
            "TextStopsAtIncompleteCommand", {S("AB\x1B\x04")}, {{-1, S("AB")}}, B({0x1B, 0x04})},
        FramingCase{"EscapeNotContinued",
                    {B({0x1B, 0x04, 0x06})},
                    {{-1, B({0x1B})}, {2, B({0x04, 0x06})}},
                    {}},
        FramingCase{"BytesAboveFirstByteAreText",
                    {B({0x56, 0x7F, 0xFF, 0x80})},
                    {{-1, B({0x56, 0x7F, 0xFF, 0x80})}},
                    {}},
        FramingCase{
            "HelloCrLf", {S("HELLO\r\n")}, {{-1, S("HELLO")}, {6, B({0x0D})}, {5, B({0x0A})}}, {}},
        FramingCase{"FixedSplitOverChunks",
                    {B({0x1B, 0x04}), B({0x05}), B({0x11, 0x40, 'Z'})},
                    {{23, B({0x1B, 0x04, 0x05, 0x11, 0x40})}, {-1, S("Z")}},
                    {}},
        FramingCase{"IgnoredCommandConsumesSevenBytes",
                    {B({0x03, 0x1B, 0x0D, 0x05, 0x10}), B({0x12, 0x1F, 'A'})},
                    {{12, B({0x03, 0x1B, 0x0D, 0x05, 0x10, 0x12, 0x1F})}, {-1, S("A")}},
                    {}},
        FramingCase{"MarqueeText", {S("\x05SALE\r")}, {{11, S("\x05SALE\r")}}, {}},
        FramingCase{"FormFeedEndsFromSecondByte",
                    {B({0x1B, 0x06, 0x0C, 'A'})},
                    {{13, B({0x1B, 0x06, 0x0C})}, {-1, S("A")}},
                    {}},
        FramingCase{
            "CarriageReturnEndsAtFirstText", {B({0x05, 0x0D})}, {{11, B({0x05, 0x0D})}}, {}},
        FramingCase{"VariableSplitOverChunks",
                    {B({0x1B, 0x04, 0x05, 0x16, 'H'}), S("I\r")},
                    {{32, B({0x1B, 0x04, 0x05, 0x16, 'H', 'I', 0x0D})}},
                    {}},
        FramingCase{"FortySevenBytesWait",
                    {Cat({B({0x05}), Bytes(46, 'x')})},
                    {},
                    Cat({B({0x05}), Bytes(46, 'x')})},
        FramingCase{"FortyEightBytesAbandon",
                    {Cat({B({0x05}), Bytes(46, 'x')}), S("y")},
                    {{-3, B({0x05})}, {-1, Cat({Bytes(46, 'x'), S("y")})}},
                    {}},
        FramingCase{"LongMarqueeDroppedThenCarriageReturn",
                    {Cat({B({0x05}), kSixty}), B({0x0D})},
                    {{-3, B({0x05})}, {-1, kSixty}, {6, B({0x0D})}},
                    {}},
        FramingCase{"LongTextWithTerminatorInOneChunk",
                    {Cat({B({0x05}), kSixty, B({0x0D})})},
                    {{11, Cat({B({0x05}), kSixty, B({0x0D})})}},
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandFraming, ChunkLargerThanBufferIsFramedInOrderWithoutOverrun) {
    VNTCommandBuffer buffer;
    // An incomplete command is waiting when a chunk bigger than the whole buffer arrives.
    Bytes big = Cat({B({0x1B}), Bytes(5000, 'a'), B({0x0D})});
    auto units = Replay(buffer, {big});
    // Long text may arrive as several units, so the pieces are joined before comparing. The
    // leading 1B belongs to them because 'a' continues no command.
    Bytes text;
    for (const auto& u : units) {
        if (u.number == -1)
            text.insert(text.end(), u.bytes.begin(), u.bytes.end());
        EXPECT_LE(u.bytes.size(), std::size_t(CCommandBuffer::kCapacity));
    }
    EXPECT_EQ(text, Cat({B({0x1B}), Bytes(5000, 'a')}));
    // ASSERT stops the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(units.empty());
    EXPECT_EQ(units.back(), (Unit{6, B({0x0D})}));
    EXPECT_EQ(buffer.Size(), 0);
}

// A rule that never ends its command must not wedge the stream when the buffer fills.
class NeverEnding : public CCommandBuffer {
public:
    int VariableLength(int, const std::uint8_t*, int) const override { return kFrameIncomplete; }
    const CCommandSet* GetCommandSet() const override { return &m_set; }

private:
    // One pattern of one byte, 0x01, with length 0, which marks a variable command, so its end is
    // decided by VariableLength.
    static constexpr CommandPattern kTable[1] = {{{0x01}, 1, 0}};
    CCommandSet m_set{kTable, nullptr, 1, 0x01};
};

TEST(CommandFraming, FullBufferWithEndlessCommandDropsItsFirstByte) {
    NeverEnding buffer;
    Bytes chunk = Cat({B({0x01}), Bytes(3000, 'z')});
    auto units = Replay(buffer, {chunk});
    ASSERT_FALSE(units.empty());
    EXPECT_EQ(units.front(), (Unit{-3, B({0x01})}));
    EXPECT_LE(buffer.Size(), CCommandBuffer::kCapacity);
    // Bytes still waiting plus bytes handed out must equal the 3001 fed in, which shows that
    // giving up a command neither loses nor repeats input.
    std::size_t seen = buffer.Size();
    for (const auto& u : units)
        seen += u.bytes.size();
    EXPECT_EQ(seen, chunk.size());
}

TEST(CommandFraming, UnitLeavesBufferBeforeDispatch) {
    VNTCommandBuffer buffer;
    CCommandBuffer::Scratch scratch{};
    Bytes chunk = S("AB\r\x1B");
    std::vector<int> sizesAtDispatch;
    buffer.Feed(chunk.data(), int(chunk.size()), scratch,
                [&](int, const std::uint8_t*, int) { sizesAtDispatch.push_back(buffer.Size()); });
    // Four bytes go in. When "AB" is dispatched, the carriage return and 1B remain, hence 2; when
    // the carriage return is dispatched, only 1B remains, hence 1. The 1B waits and causes no
    // third call.
    EXPECT_EQ(sizesAtDispatch, (std::vector<int>{2, 1}));
}

TEST(CommandFraming, EmptyingDuringDispatchDropsTheRest) {
    VNTCommandBuffer buffer;
    CCommandBuffer::Scratch scratch{};
    Bytes chunk = S("A\rB\x1B");
    std::vector<int> numbers;
    buffer.Feed(chunk.data(), int(chunk.size()), scratch,
                [&](int number, const std::uint8_t*, int) {
                    numbers.push_back(number);
                    if (number == 6)
                        buffer.Empty();
                });
    // The callback empties the buffer on command 6, so 'B' and the 1B behind it must not be
    // dispatched afterwards. The feeding loop therefore cannot rely on a size it read before the
    // callback.
    EXPECT_EQ(numbers, (std::vector<int>{-1, 6}));
    EXPECT_EQ(buffer.Size(), 0);
}

TEST(CommandFraming, GetLength) {
    VNTCommandBuffer buffer;
    const CCommandSet* set = buffer.GetCommandSet();
    // Valid numbers run from 0 to 34. Length 0 means variable, and -1 means there is no such
    // command on either side of the range.
    EXPECT_EQ(set->GetCount(), 35);
    EXPECT_EQ(set->GetLength(0), 1);
    EXPECT_EQ(set->GetLength(12), 7);
    EXPECT_EQ(set->GetLength(32), 0);
    EXPECT_EQ(set->GetLength(34), 4);
    EXPECT_EQ(set->GetLength(35), -1);
    EXPECT_EQ(set->GetLength(-1), -1);
}

TEST(CommandFraming, VariableRuleOnlyForVariableCommands) {
    VNTCommandBuffer buffer;
    const Bytes bytes = S("ab\r");
    for (int number = 0; number < VNTCommandBuffer::kCommandCount; ++number) {
        const bool variable = buffer.GetCommandSet()->GetLength(number) == 0;
        // The carriage return is the third byte, so a variable command ends with length 3. A fixed
        // command has no such rule and gives -3.
        EXPECT_EQ(buffer.VariableLength(number, bytes.data(), 3), variable ? 3 : -3) << number;
    }
}

// The table walk exactly as written, without the first-byte shortcut.
int ReferenceFind(const CommandPattern* table, int count, std::uint8_t maxFirst,
                  const std::uint8_t* bytes, int available) {
    if (available <= 0 || bytes[0] > maxFirst)
        return -1;
    for (int n = 0; n < count; ++n) {
        const auto& e = table[n];
        // An empty pattern would match any input, because j would equal its length at once.
        if (e.patternLength == 0)
            continue;
        int j = 0;
        for (; j < e.patternLength; ++j) {
            // Running out of bytes ends the search with -2 even if a later row would match in
            // full, so the order of the table matters. With 1B 04 available, a row starting 1B 04
            // 05 agrees twice and then returns -2 at j = 2.
            if (j >= 1 && j >= available)
                return -2;
            if (bytes[j] != e.pattern[j])
                break;
        }
        if (j == e.patternLength)
            return n;
    }
    return -1;
}

TEST(CommandFraming, FirstByteShortcutMatchesTableWalk) {
    VNTCommandBuffer buffer;
    const CCommandSet* set = buffer.GetCommandSet();
    // The fixed seed repeats the same inputs on each run, so the trial number in a failure message
    // is enough to find the case again.
    std::mt19937 rng(1234);
    // Bytes drawn mostly from those that appear in patterns, so prefixes are common.
    const Bytes alphabet = B({0x1B, 0x04, 0x05, 0x06, 0x07, 0x0D, 0x16, 0x1A, 0x55, 0x56, 0x00,
                              0xFF, 0x12, 0x03, 0x0C, 0x41});
    for (int trial = 0; trial < 20000; ++trial) {
        std::uint8_t bytes[4];
        for (auto& b : bytes)
            b = (trial % 3) ? alphabet[rng() % alphabet.size()] : std::uint8_t(rng());
        // Between 1 and 4 of the bytes are offered, so patterns cut off in the middle are tried as
        // well as whole ones.
        const int available = 1 + int(rng() % 4);
        ASSERT_EQ(set->Find(bytes, available),
                  ReferenceFind(VNTCommandBuffer::kTable, 35, 0x55, bytes, available))
            << trial;
    }
}

} // namespace
