// Throughput of ProcessInput with painting, per command set.

#include "BenchDisplay.h"
#include "PosStream.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// The GUI thread presents at most one frame per 60 Hz refresh.
constexpr auto kFrame = std::chrono::microseconds(16667);
constexpr std::size_t kStreamBytes = 256 * 1024;
constexpr std::size_t kSocketChunk = 1024;

enum Kind { kTypical = 0, kAlternating = 1 };
enum Painting { kPerFrame = 0, kPerOperation = 1 };

PosStream MakeStream(int commandSet, int kind) {
    return kind == kTypical ? PosStream::Typical(commandSet, kStreamBytes)
                            : PosStream::Alternating(commandSet, kStreamBytes);
}

// Each iteration hands on one socket chunk (painting at frame rate) or one
// framed unit (painting after it), cycling through the stream; the last
// pass must leave the display showing what the stream ends with.
void BM_Stream(benchmark::State& state) {
    const int commandSet = static_cast<int>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    const bool cache = state.range(2) != 0;
    const int painting = static_cast<int>(state.range(3));

    const PosStream stream = MakeStream(commandSet, kind);
    const std::vector<std::string> pieces =
        painting == kPerFrame ? stream.Chunks(kSocketChunk) : stream.units;
    BenchDisplay display(commandSet, cache);

    std::size_t next = 0;
    std::int64_t bytes = 0;
    std::int64_t frames = 0;
    Clock::time_point lastFrame = Clock::now();
    for (auto _ : state) {
        const std::string& piece = pieces[next];
        display.Feed(piece);
        bytes += static_cast<std::int64_t>(piece.size());
        if (painting == kPerOperation) {
            display.Paint();
            ++frames;
        } else if (const auto now = Clock::now(); now - lastFrame >= kFrame) {
            display.Paint();
            lastFrame = now;
            ++frames;
        }
        next = (next + 1) % pieces.size();
    }
    // Outside the timed loop: finish the pass so that the display must end as the stream does.
    for (; next != 0; next = (next + 1) % pieces.size())
        display.Feed(pieces[next]);
    display.Paint();
    if (!stream.lastText.empty() &&
        display.RowText(stream.lastTextRow).rfind(stream.lastText, 0) != 0)
        state.SkipWithError("the display does not show the end of the stream");

    state.SetBytesProcessed(bytes);
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void TypicalArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"set", "alternating", "cache", "per_op"});
    for (int set = 0; set < 4; ++set)
        b->Args({set, kTypical, 1, kPerFrame});
    for (int set = 0; set < 4; ++set)
        b->Args({set, kAlternating, 1, kPerFrame});
    // The two savings, each switched off alone and then both.
    for (int set = 0; set < 4; ++set)
        b->Args({set, kTypical, 0, kPerFrame});
    b->Args({0, kAlternating, 0, kPerFrame});
    for (int set = 0; set < 4; ++set)
        b->Args({set, kTypical, 1, kPerOperation});
    b->Args({0, kAlternating, 1, kPerOperation});
    b->Args({0, kTypical, 0, kPerOperation});
}

} // namespace

BENCHMARK(BM_Stream)->Apply(TypicalArgs)->MinTime(2.0);
