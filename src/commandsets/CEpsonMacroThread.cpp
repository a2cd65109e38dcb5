#include "CEpsonMacroThread.h"

#include "CEpson.h"

#include <algorithm>
#include <chrono>

namespace {
constexpr int kStepMs = 10;
constexpr int kStopSteps = 11;
} // namespace

CEpsonMacroThread::~CEpsonMacroThread() {
    Stop();
}

void CEpsonMacroThread::SetTimes(int charDelay, int repeatPause) {
    m_nCharDelay.store(charDelay);
    m_nRepeatPause.store(repeatPause);
}

bool CEpsonMacroThread::Control(CEpson* owner, bool on) {
    m_pOwner.store(owner);
    if (on)
        return Start();
    return Stop();
}

bool CEpsonMacroThread::Start() {
    // A worker cannot wait for itself to end.
    if (IsWorkerThread())
        return false;
    return StartThread();
}

bool CEpsonMacroThread::Stop(int intervalMs) {
    if (IsWorkerThread()) {
        m_bRun.store(false);
        return true;
    }
    StopThread(intervalMs, kStopSteps);
    return true;
}

bool CEpsonMacroThread::Delay(int ms) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    for (auto now = Clock::now(); now < deadline && m_bRun.load(); now = Clock::now()) {
        std::this_thread::sleep_for(
            std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(kStepMs)));
    }
    return m_bRun.load();
}

int CEpsonMacroThread::Run() {
    CEpson* owner = m_pOwner.load();
    if (!owner)
        return 0;
    struct WorkerMark {
        std::atomic<std::thread::id>& id;
        explicit WorkerMark(std::atomic<std::thread::id>& mark) : id(mark) {
            id.store(std::this_thread::get_id());
        }
        ~WorkerMark() { id.store(std::thread::id()); }
    } mark(m_workerId);
    while (m_bRun.load()) {
        if (!Delay(m_nRepeatPause.load()))
            break;
        const int length = owner->GetMacroLength();
        if (length > 0)
            owner->ReplayMacro(owner->GetMacroData(), length, m_nCharDelay.load());
    }
    return 0;
}
