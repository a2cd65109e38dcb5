/*
 * Replays a macro on a worker thread until the run flag is cleared. Control stores the owner
 * before it starts the thread, because Run reads the owner once at its beginning and ends at once
 * when it is null. The delays and the worker's id are atomics, since the worker and its
 * controllers share them.
 */
#include "CEpsonMacroThread.h"

namespace {
constexpr int kStopSteps = 11;
} // namespace

CEpsonMacroThread::~CEpsonMacroThread() {
    Stop();
}

void CEpsonMacroThread::SetTimes(int charDelay, int repeatPause) {
    m_nCharDelay.store(charDelay);
    m_nRepeatPause.store(repeatPause);
}

bool CEpsonMacroThread::Control(CEpsonMacroHost* owner, bool on) {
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
    return WaitWhileRunning(ms);
}

int CEpsonMacroThread::Run() {
    CEpsonMacroHost* owner = m_pOwner.load();
    if (!owner)
        return 0;
    // Marks this thread as the worker while Run lasts, so that Stop can recognise a call from
    // inside a replay. The destructor clears the mark on each way out.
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
