/*
 * Runs the marquee and blink workers on real threads against a display model that records their
 * calls, and compares the recorded frames and phases with expected lists. The workers call the
 * model from their own threads, so the records are kept under a mutex, and a test waits until
 * enough of them have arrived instead of guessing the time. A worker loops until stopped, so a
 * test usually waits, stops it and then compares only the frames it asked for. Where a test has
 * both, the model is declared before the worker, so the worker is destroyed first and never draws
 * on a dead model.
 */
#include "CBlinkThread.h"
#include "CPD.h"
#include "CPDBottomScrollThread.h"
#include "CPDScrollThread.h"
#include "CPDTopScrollThread.h"
#include "CThreadBase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Generous: these waits are for events, never a measure of speed.
constexpr auto kTimeout = 30s;

struct Frame {
    // Index of the first cell drawn, counted through the rows: on the 2 x 4 displays used here 0
    // is the upper line and 4 the lower.
    int first;
    int count;
    bool moveCursor;
    std::string text; // the cell texts joined
};

// A display model that records what the workers do to it.
class RecordingPD : public CPD {
public:
    RecordingPD(int rows, int columns) {
        GetProperties().SetRows(rows);
        GetProperties().SetColumns(columns);
    }
    // The workers call the overrides below: end them before the members go.
    ~RecordingPD() override { StopWorkers(); }

    // Called on the worker's thread. The cells are cut to count before joining, so the text holds
    // just what was asked to be drawn, blanks included.
    bool DrawLines(int first, const QStringList& cells, int count, bool moveCursor) override {
        std::lock_guard lock(m_mutex);
        m_frames.push_back({first, count, moveCursor, cells.mid(0, count).join("").toStdString()});
        m_changed.notify_all();
        return true;
    }

    void SetBlinkPhase(bool hidden) override {
        std::lock_guard lock(m_mutex);
        m_phases.push_back(hidden);
        m_changed.notify_all();
    }

    // n counts from the construction of the model, not from this call, so a later wait has to add
    // the frames already there. False means that the time ran out.
    bool WaitForFrames(std::size_t n) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kTimeout, [&] { return m_frames.size() >= n; });
    }

    bool WaitForPhases(std::size_t n) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kTimeout, [&] { return m_phases.size() >= n; });
    }

    // Hands the texts of all frames so far to done, again after each change. The mutex is held
    // meanwhile, so done must not call this object's own methods: they would lock the same mutex
    // again.
    bool WaitUntil(const std::function<bool(const std::vector<std::string>&)>& done) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kTimeout, [&] {
            std::vector<std::string> texts;
            for (const auto& f : m_frames)
                texts.push_back(f.text);
            return done(texts);
        });
    }

    // Returns a copy, so the caller can walk through it while a worker still adds frames.
    std::vector<Frame> Frames() {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }

    // At most n texts starting at index from; fewer, or none at all, when not that many frames
    // were recorded.
    std::vector<std::string> Texts(std::size_t from = 0, std::size_t n = SIZE_MAX) {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> out;
        for (std::size_t i = from; i < m_frames.size() && out.size() < n; ++i)
            out.push_back(m_frames[i].text);
        return out;
    }

    std::size_t FrameCount() {
        std::lock_guard lock(m_mutex);
        return m_frames.size();
    }

    std::vector<bool> Phases() {
        std::lock_guard lock(m_mutex);
        return m_phases;
    }

private:
    std::mutex m_mutex;
    // Shared by frames and phases. A waiter may be woken by a change of the other kind, so each
    // wait checks its own condition again.
    std::condition_variable m_changed;
    std::vector<Frame> m_frames;
    std::vector<bool> m_phases;
};

// Makes one cell of each byte, so it suits ASCII text only. Tests with other characters build
// their cells themselves.
QStringList Cells(const std::string& text) {
    QStringList cells;
    for (char c : text)
        cells.append(QString(QChar(c)));
    return cells;
}

// For a worker that ends by itself: it polls IsRunning, and returns false if the worker is still
// running when the time is up.
bool WaitUntilIdle(const CThreadBase& worker) {
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (worker.IsRunning()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// ---- CThreadBase ----

// A worker whose Run ends by itself, or throws.
class OneShotWorker : public CThreadBase {
public:
    explicit OneShotWorker(bool fail) : m_fail(fail) {}
    // Stops here and not only in the base class, whose destructor runs after the mutex and the
    // condition used by Run are gone.
    ~OneShotWorker() override { Stop(200); }
    bool Start() override { return StartThread(); }
    // The run is counted before the throw, so WaitForRuns sees failing runs too. An exception
    // leaving a thread's function would end the process through std::terminate, so the failing
    // case also shows that the base class catches it.
    int Run() override {
        {
            std::lock_guard lock(m_mutex);
            ++m_runs;
        }
        m_ran.notify_all();
        if (m_fail)
            throw std::runtime_error("worker failure");
        return 0;
    }
    bool WaitForRuns(int n) {
        std::unique_lock lock(m_mutex);
        return m_ran.wait_for(lock, kTimeout, [&] { return m_runs >= n; });
    }

private:
    bool m_fail;
    std::mutex m_mutex;
    std::condition_variable m_ran;
    int m_runs = 0;
};

// The plain base reports success from Start and Stop although no thread ever runs.
TEST(ThreadBase, BaseHasNoWorker) {
    CThreadBase base;
    EXPECT_TRUE(base.Start());
    EXPECT_EQ(base.Run(), 1);
    EXPECT_FALSE(base.IsRunning());
    EXPECT_TRUE(base.Stop(200));
    EXPECT_FALSE(base.IsRunning());
}

TEST(ThreadBase, SinglePassFlag) {
    CThreadBase base;
    EXPECT_FALSE(base.IsSinglePass());
    for (bool value : {true, false, true}) {
        base.SetSinglePass(value);
        EXPECT_EQ(base.IsSinglePass(), value);
    }
}

TEST(ThreadBase, WorkerThatEndsByItselfIsRestartable) {
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "throwing" : "returning");
        OneShotWorker worker(fail);
        ASSERT_TRUE(worker.Start());
        ASSERT_TRUE(worker.WaitForRuns(1));
        // The worker was not stopped, so it is still wanted until Stop.
        ASSERT_TRUE(worker.Start());
        // WaitForRuns returns as soon as a run is counted, so the Start above may have come while
        // the first run was still ending. A second run has to follow in either case.
        ASSERT_TRUE(worker.WaitForRuns(2));
        EXPECT_TRUE(worker.Stop(200));
        EXPECT_FALSE(worker.IsRunning());
        ASSERT_TRUE(worker.Start());
        ASSERT_TRUE(worker.WaitForRuns(3));
    }
}

// The times the calling thread has gone to sleep so far.
long SleepsOfThisThread() {
    // Linux only: this path describes the thread that opens it, so the count must be read on the
    // thread being measured. Without the file or the line the result is -1.
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The match must be at the start of the line, because "nonvoluntary_ctxt_switches:"
        // contains the same words.
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    }
    return -1;
}

// A worker that pauses once and counts how often it slept meanwhile.
class PausingWorker : public CThreadBase {
public:
    explicit PausingWorker(int ms) : m_ms(ms) {}
    ~PausingWorker() override { Stop(200); }
    bool Start() override { return StartThread(); }
    int Run() override {
        // Both readings are taken on the worker's own thread, right around the pause.
        const long before = SleepsOfThisThread();
        const bool wanted = WaitWhileRunning(m_ms);
        const long sleeps = SleepsOfThisThread() - before;
        {
            std::lock_guard lock(m_mutex);
            // A failed first reading is passed on as -1, so the test can tell a missing count from
            // a pause without sleeps.
            m_sleeps = before < 0 ? -1 : sleeps;
            m_wanted = wanted;
            m_done = true;
        }
        m_ended.notify_all();
        return 0;
    }
    // The sleeps of the pause and whether the worker was still wanted after it.
    bool WaitForPause(long& sleeps, bool& wanted) {
        // Both results are left untouched when the time runs out.
        std::unique_lock lock(m_mutex);
        if (!m_ended.wait_for(lock, kTimeout, [&] { return m_done; }))
            return false;
        sleeps = m_sleeps;
        wanted = m_wanted;
        return true;
    }

private:
    int m_ms;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    long m_sleeps = 0;
    bool m_wanted = false;
};

TEST(ThreadBase, PauseSleepsOnceUntilItsEndOrStop) {
    // A pause of 600 ms in 10 ms steps slept sixty times; now the worker
    // wakes for its deadline or for Stop, and for little else.
    for (bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped during the pause" : "pause ran out");
        // 600000 ms is ten minutes, far beyond kTimeout, so in the stopped case WaitForPause can
        // only succeed if Stop cuts the pause short.
        PausingWorker worker(stopped ? 600000 : 600);
        ASSERT_TRUE(worker.Start());
        if (stopped) {
            // Gives the worker time to enter its pause, so that Stop has something to interrupt.
            std::this_thread::sleep_for(200ms);
            worker.Stop(200);
        }
        long sleeps = 0;
        bool wanted = false;
        ASSERT_TRUE(worker.WaitForPause(sleeps, wanted));
        ASSERT_GE(sleeps, 0) << "no /proc/thread-self/status";
        EXPECT_LE(sleeps, 3);
        // WaitWhileRunning returns true when the full time has passed and false when Stop ended
        // it.
        EXPECT_EQ(wanted, !stopped);
    }
}

// ---- Character marquee ----

struct CharacterCase {
    int mode;
    int first;
    std::vector<std::string> frames;
};

TEST(MarqueeCharacters, FramesOfEachMode) {
    // The text enters on the right and moves one column a frame. Five frames make a round, and the
    // sixth is the first again, with no blank frame between.
    const std::vector<std::string> forward = {"   A", "  AB", " AB ", "AB  ", "B   ", "   A"};
    // Here the round does start with a blank, and it ends at "  AB": a frame "   A" never comes.
    const std::vector<std::string> reversed = {"    ", "B   ", "AB  ", " AB ", "  AB", "    "};
    const CharacterCase cases[] = {
        {0, 0, forward},
        {1, 0, reversed},
        {2, 4, forward},
        {3, 4, reversed},
    };
    // The cases run side by side, each with a display model and worker of its own.
    std::vector<std::unique_ptr<RecordingPD>> pds;
    // All the cases use the same worker class, yet modes 2 and 3 must draw from cell 4: the line
    // follows from the mode, not from the class.
    std::vector<std::unique_ptr<CPDTopScrollThread>> workers;
    for (const auto& c : cases) {
        pds.push_back(std::make_unique<RecordingPD>(2, 4));
        workers.push_back(std::make_unique<CPDTopScrollThread>());
        ASSERT_TRUE(workers.back()->ScrollCells(pds.back().get(), Cells("AB"), 2, c.mode));
        EXPECT_TRUE(workers.back()->IsRunning());
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        RecordingPD& pd = *pds[i];
        ASSERT_TRUE(pd.WaitForFrames(c.frames.size()));
        workers[i]->Stop(200);
        // The worker may draw more frames between the wait and Stop, so only the expected number
        // is compared.
        EXPECT_EQ(pd.Texts(0, c.frames.size()), c.frames);
        for (const auto& f : pd.Frames()) {
            EXPECT_EQ(f.first, c.first);
            EXPECT_EQ(f.count, 4);
            EXPECT_FALSE(f.moveCursor);
        }
    }
}

TEST(MarqueeCharacters, SinglePassEndsByItselfWithABlankLine) {
    RecordingPD pd(2, 4);
    CPDTopScrollThread worker;
    worker.SetSinglePass(true);
    ASSERT_TRUE(worker.ScrollCells(&pd, Cells("AB"), 2, 0));
    ASSERT_TRUE(WaitUntilIdle(worker));
    // Leaves time for a frame that should not come: the list below must hold all that was drawn,
    // with a blank at the end where a looping marquee would show "   A" again.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(pd.Texts(),
              (std::vector<std::string>{"   A", "  AB", " AB ", "AB  ", "B   ", "    "}));
    EXPECT_TRUE(worker.Stop(200));
    EXPECT_EQ(pd.FrameCount(), 6u);

    // The worker can be used again.
    worker.SetSinglePass(false);
    ASSERT_TRUE(worker.ScrollCells(&pd, Cells("C"), 1, 0));
    // Six frames remain from the first run, so the seventh, at index 6, is the first of the new
    // one.
    ASSERT_TRUE(pd.WaitForFrames(7));
    EXPECT_EQ(pd.Texts(6, 1), std::vector<std::string>{"   C"});
}

TEST(MarqueeCharacters, LongTextRunsInsteadOfFailing) {
    // More cells than the initial cell array, and more than fit into the
    // smallest padded sequence in the reversed modes.
    for (int count : {300, 1100}) {
        SCOPED_TRACE(count);
        QStringList cells;
        std::vector<std::string> texts;
        for (int i = 0; i < count; ++i) {
            // The characters all differ, so a frame taken from the wrong place in the text cannot
            // look right.
            cells.append(QString(QChar(0x4E00 + i)));
            texts.push_back(cells.back().toStdString());
        }
        RecordingPD pd(2, 4);
        CPDTopScrollThread worker;
        ASSERT_TRUE(worker.ScrollCells(&pd, cells, count, 1));
        ASSERT_TRUE(pd.WaitForFrames(3));
        EXPECT_TRUE(worker.IsRunning());
        worker.Stop(200);
        const std::string& last = texts[count - 1];
        const std::string& before = texts[count - 2];
        // Mode 1 opens with a blank and then brings the text in from its end, so the last
        // characters show at once where a long text was cut or misplaced.
        EXPECT_EQ(pd.Texts(0, 3),
                  (std::vector<std::string>{"    ", last + "   ", before + last + "  "}));
    }
}

TEST(MarqueeCharacters, CountBeyondTheArrayIsCut) {
    RecordingPD pd(2, 4);
    CPDTopScrollThread worker;
    // There are only two cells. If the count of 5 were kept, blanks would follow "B   "; cut to 2,
    // the round starts again with "   A" at index 5.
    ASSERT_TRUE(worker.ScrollCells(&pd, Cells("AB"), 5, 0));
    ASSERT_TRUE(pd.WaitForFrames(6));
    worker.Stop(200);
    EXPECT_EQ(pd.Texts(4, 2), (std::vector<std::string>{"B   ", "   A"}));
}

TEST(MarqueeCharacters, CountZeroStoresTheModeAndStartsNothing) {
    RecordingPD pd(2, 4);
    CPDBottomScrollThread worker;
    // Nothing to scroll is not an error: the call returns true and stores the mode, unlike the
    // call without a display model.
    ASSERT_TRUE(worker.ScrollCells(&pd, Cells("AB"), 0, 3));
    EXPECT_EQ(worker.GetMode(), 3);
    EXPECT_FALSE(worker.IsRunning());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(pd.FrameCount(), 0u);
}

// ---- Both kinds: stopping, replacing, no display model ----

TEST(MarqueeControl, NullDisplayModelChangesNothing) {
    CPDTopScrollThread worker;
    // The check has to come before the mode is stored: it stays at its initial -1 even though
    // modes 2 and 13 were passed.
    EXPECT_FALSE(worker.ScrollCells(nullptr, Cells("AB"), 2, 2));
    EXPECT_FALSE(worker.ScrollMessages(nullptr, {"AB"}, 13));
    EXPECT_EQ(worker.GetMode(), -1);
    EXPECT_FALSE(worker.IsRunning());
}

TEST(MarqueeControl, NoFrameAfterStopReturns) {
    const struct {
        const char* name;
        bool messages;
    } cases[] = {{"characters", false}, {"messages", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPD pd(2, 4);
        CPDTopScrollThread worker;
        ASSERT_TRUE(c.messages ? worker.ScrollMessages(&pd, {"AB"}, 12)
                               : worker.ScrollCells(&pd, Cells("AB"), 2, 0));
        ASSERT_TRUE(pd.WaitForFrames(2));
        EXPECT_TRUE(worker.Stop(200));
        EXPECT_FALSE(worker.IsRunning());
        // Counted after Stop has returned. From then on not one frame may follow, and stopping
        // again must succeed as well.
        const std::size_t shown = pd.FrameCount();
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(pd.FrameCount(), shown);
        EXPECT_TRUE(worker.Stop(200));
    }
}

TEST(MarqueeControl, NewMarqueeReplacesTheRunningOne) {
    RecordingPD pd(2, 4);
    CPDTopScrollThread worker;
    ASSERT_TRUE(worker.ScrollCells(&pd, Cells("AB"), 2, 0));
    ASSERT_TRUE(pd.WaitForFrames(2));
    ASSERT_TRUE(worker.ScrollCells(&pd, Cells("XY"), 2, 0));
    // Waits for the second frame of the new marquee, so that both "   X" and "  XY" are recorded
    // by the time the worker is stopped.
    ASSERT_TRUE(pd.WaitUntil([](const std::vector<std::string>& texts) {
        return !texts.empty() && texts.back() == "  XY";
    }));
    worker.Stop(200);
    // The old marquee's frames, then only the new one's.
    const std::vector<std::string> old = {"   A", "  AB", " AB ", "AB  ", "B   "};
    const auto texts = pd.Texts();
    std::size_t i = 0;
    // "   X" marks the change. Before it the old round of five repeats, so frame 5 is compared
    // with old[0], "   A", again.
    for (; i < texts.size() && texts[i] != "   X"; ++i)
        EXPECT_EQ(texts[i], old[i % old.size()]) << "frame " << i;
    EXPECT_GE(i, 2u);
    const std::vector<std::string> now = {"   X", "  XY", " XY ", "XY  ", "Y   "};
    ASSERT_GE(texts.size(), i + 2);
    for (std::size_t j = i; j < texts.size(); ++j)
        EXPECT_EQ(texts[j], now[(j - i) % now.size()]) << "frame " << j;
}

TEST(MarqueeControl, DestroyingARunningWorkerStopsIt) {
    RecordingPD pd(2, 4);
    auto worker = std::make_unique<CPDBottomScrollThread>();
    ASSERT_TRUE(worker->ScrollCells(&pd, Cells("AB"), 2, 2));
    ASSERT_TRUE(pd.WaitForFrames(1));
    // Destruction has to wait for the thread: a frame after this line would come from a worker
    // that no longer exists.
    worker.reset();
    const std::size_t shown = pd.FrameCount();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(pd.FrameCount(), shown);
}

// ---- Message marquee ----

struct MessageCase {
    const char* message;
    int mode;
    int first;
    std::vector<std::string> frames;
};

TEST(MarqueeMessages, FramesOfEachMode) {
    const std::vector<std::string> left = {"    ", "   A", "  AB", " AB ", "AB  ", "B   ", "    "};
    // Not a mirror of the left run. The text comes in as far as column 1 and then runs out from
    // column 0, so "AB  " and " AB " are both seen twice. The eighth frame starts the next round.
    const std::vector<std::string> right = {"B   ", "AB  ", " AB ", "AB  ",
                                            " AB ", "  AB", "   A", "B   "};
    // In mode 12 the leading space of " A" takes a place of its own, which is why a second blank
    // frame comes before the A. For the long text a frame is drawn twice where one stage ends and
    // the next begins in the same place, as "ABCD" is in mode 12.
    const MessageCase cases[] = {
        {"AB", 12, 0, left},
        {"AB", 14, 4, left},
        {"AB", 13, 0, right},
        {" AB\t", 15, 4, right}, // white space at the ends does not count
        {" A", 12, 0, {"    ", "    ", "   A", "  A ", " A  ", "A   ", "    "}},
        // Longer than the line: slides in to column 0, scrolls through, runs out.
        {"ABCDEF",
         12,
         0,
         {"    ", "   A", "  AB", " ABC", "ABCD", "ABCD", "BCDE", "CDEF", "DEF ", "EF  ", "F   ",
          "    "}},
        {"ABCDEF",
         13,
         0,
         {"F   ", "EF  ", "DEF ", "CDEF", "CDEF", "BCDE", "ABCD", "ABCD", " ABC", "  AB", "   A",
          "F   "}},
    };
    std::vector<std::unique_ptr<RecordingPD>> pds;
    std::vector<std::unique_ptr<CPDBottomScrollThread>> workers;
    for (const auto& c : cases) {
        pds.push_back(std::make_unique<RecordingPD>(2, 4));
        workers.push_back(std::make_unique<CPDBottomScrollThread>());
        ASSERT_TRUE(workers.back()->ScrollMessages(pds.back().get(), {c.message}, c.mode));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(c.message) + " mode " + std::to_string(c.mode));
        RecordingPD& pd = *pds[i];
        ASSERT_TRUE(pd.WaitForFrames(c.frames.size()));
        workers[i]->Stop(200);
        EXPECT_EQ(pd.Texts(0, c.frames.size()), c.frames);
        for (const auto& f : pd.Frames()) {
            EXPECT_EQ(f.first, c.first);
            EXPECT_EQ(f.count, 4);
            EXPECT_FALSE(f.moveCursor);
        }
    }
}

TEST(MarqueeMessages, ListRunsInTurn) {
    RecordingPD pd(2, 4);
    CPDTopScrollThread worker;
    ASSERT_TRUE(worker.ScrollMessages(&pd, {"A", "B"}, 12));
    // "A": slide in to column 1 (4 frames), out from column 0 (1 frame); then "B".
    ASSERT_TRUE(pd.WaitForFrames(7));
    worker.Stop(200);
    // Each message opens with its own blank frame, so B first shows in the seventh: five frames
    // for A, one blank, then "   B".
    EXPECT_EQ(pd.Texts(0, 7),
              (std::vector<std::string>{"    ", "   A", "  A ", " A  ", "A   ", "    ", "   B"}));
}

TEST(MarqueeMessages, EmptyListStartsNothing) {
    RecordingPD pd(2, 4);
    CPDTopScrollThread worker;
    // Like a cell count of zero: success, the mode is stored and no thread is started.
    ASSERT_TRUE(worker.ScrollMessages(&pd, {}, 12));
    EXPECT_EQ(worker.GetMode(), 12);
    EXPECT_FALSE(worker.IsRunning());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(pd.FrameCount(), 0u);
}

TEST(MarqueeMessages, CellsInAMessageModeRunTheEarlierMessages) {
    RecordingPD pd(2, 4);
    CPDTopScrollThread worker;
    ASSERT_TRUE(worker.ScrollMessages(&pd, {"AB"}, 12));
    ASSERT_TRUE(pd.WaitForFrames(1));
    worker.Stop(200);
    // Taken after Stop, so the frames of the next run begin exactly at this index.
    const std::size_t old = pd.FrameCount();
    // Mode 12 is a message mode, so the cells XY are not shown. The worker still holds the list
    // from ScrollMessages and runs it from its start.
    ASSERT_TRUE(worker.ScrollCells(&pd, Cells("XY"), 2, 12));
    ASSERT_TRUE(pd.WaitForFrames(old + 3));
    worker.Stop(200);
    EXPECT_EQ(pd.Texts(old, 3), (std::vector<std::string>{"    ", "   A", "  AB"}));
}

// ---- Blink ----

// Phases alternate from hidden; the last one shows the text.
void ExpectBlinkSequence(const std::vector<bool>& phases) {
    // Guards the call of back below, which is undefined for an empty list.
    ASSERT_FALSE(phases.empty());
    EXPECT_FALSE(phases.back());
    // The last entry is left out, since stopping may show the text twice: {true, false, false}
    // passes, with only the first two entries checked for alternation.
    for (std::size_t i = 0; i + 1 < phases.size(); ++i)
        EXPECT_EQ(phases[i], i % 2 == 0) << "call " << i;
}

TEST(Blink, HiddenFirstAndVisibleAfterStop) {
    RecordingPD pd(2, 4);
    CBlinkThread blink;
    EXPECT_TRUE(blink.Enable(&pd, true));
    ASSERT_TRUE(pd.WaitForPhases(1));
    EXPECT_TRUE(pd.Phases().front());
    EXPECT_TRUE(blink.Enable(&pd, false));
    EXPECT_FALSE(blink.IsRunning());
    const auto phases = pd.Phases();
    ExpectBlinkSequence(phases);
    // Time for a phase that should not come: once Enable has returned after switching off, the
    // list must not grow.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(pd.Phases().size(), phases.size());
}

TEST(Blink, StopWhenIdleLeavesThePhase) {
    RecordingPD pd(2, 4);
    CBlinkThread blink;
    // The text is already visible when no worker runs, so neither call may touch the display.
    EXPECT_TRUE(blink.Enable(&pd, false));
    EXPECT_TRUE(blink.Stop(200));
    EXPECT_TRUE(pd.Phases().empty());
}

TEST(Blink, EnableAgainRestartsHidden) {
    RecordingPD pd(2, 4);
    CBlinkThread blink;
    // At ten minutes a phase no change comes from the timer, so each recorded entry stems from a
    // call to Enable and the whole list can be compared.
    blink.SetPeriod(600000);
    blink.Enable(&pd, true);
    ASSERT_TRUE(pd.WaitForPhases(1));
    blink.Enable(&pd, true);
    ASSERT_TRUE(pd.WaitForPhases(4));
    // The old worker shows the text as it ends, Stop shows it again, then the
    // new worker hides it.
    EXPECT_EQ(pd.Phases(), (std::vector<bool>{true, false, false, true}));
    blink.Enable(&pd, false);
    EXPECT_EQ(pd.Phases(), (std::vector<bool>{true, false, false, true, false, false}));
}

TEST(Blink, PeriodChangeAppliesFromTheNextPhase) {
    RecordingPD pd(2, 4);
    CBlinkThread blink;
    blink.SetPeriod(10);
    EXPECT_EQ(blink.GetPeriod(), 10);
    blink.Enable(&pd, true);
    ASSERT_TRUE(pd.WaitForPhases(6));
    blink.SetPeriod(600000);
    // Read after the new period is set, so of the phases timed at 10 ms only the one then running
    // can still add an entry.
    const std::size_t before = pd.Phases().size();
    std::this_thread::sleep_for(500ms);
    // At most the phase that was under way ends; the next one lasts ten minutes.
    EXPECT_LE(pd.Phases().size(), before + 1);
    // Stop does not wait for the long phase to end.
    blink.Enable(&pd, false);
    ExpectBlinkSequence(pd.Phases());
}

TEST(Blink, NullDisplayModelDoesNothing) {
    CBlinkThread blink;
    // Both calls still return true, so a caller cannot tell from the result that nothing blinks.
    EXPECT_TRUE(blink.Enable(nullptr, true));
    EXPECT_TRUE(blink.Enable(nullptr, false));
    EXPECT_FALSE(blink.IsRunning());
}

} // namespace
