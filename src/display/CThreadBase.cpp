#include "CThreadBase.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>

namespace {

// The shortest pause that sleeps, and the least stop interval.
constexpr int kStepMs = 10;

} // namespace

CThreadBase::~CThreadBase() {
    StopThread(200, 11);
}

bool CThreadBase::Stop(int intervalMs) {
    StopThread(intervalMs, 11);
    return true;
}

bool CThreadBase::StartThread() {
    std::lock_guard control(m_control);
    StopLocked(200, 11);
    {
        std::lock_guard lock(m_endMutex);
        m_bEnded = false;
    }
    m_bRun.store(true);
    try {
        m_thread = std::thread(&CThreadBase::ThreadMain, this);
        m_hasThread.store(true, std::memory_order_release);
    } catch (const std::system_error& e) {
        qWarning("worker thread not created: %s", e.what());
        m_bRun.store(false);
        std::lock_guard lock(m_endMutex);
        m_bEnded = true;
        return false;
    }
    return true;
}

bool CThreadBase::StopThread(int intervalMs, int maxSteps) {
    // Nothing to stop without a thread, and no lock to take: live Epson input
    // asks this before every command. A Start on another thread at the same
    // moment counts as coming after this Stop.
    if (!m_hasThread.load(std::memory_order_acquire))
        return false;
    std::lock_guard control(m_control);
    return StopLocked(intervalMs, maxSteps);
}

bool CThreadBase::StopLocked(int intervalMs, int maxSteps) {
    // m_thread changes only under m_control, which the caller holds. Without
    // a thread there is nobody to wake (live input stops the Epson macro
    // worker before every command, so this is the common case).
    if (!m_thread.joinable()) {
        m_bRun.store(false);
        return false;
    }
    bool wanted = false;
    {
        std::lock_guard wake(m_wakeMutex);
        wanted = m_bRun.exchange(false);
    }
    m_wakeCv.notify_all();
    if (wanted) {
        const auto bound =
            std::chrono::milliseconds(std::max(intervalMs, kStepMs)) * std::max(maxSteps, 1);
        std::unique_lock lock(m_endMutex);
        if (!m_endCv.wait_for(lock, bound, [this] { return m_bEnded; }))
            qWarning("worker still busy after %lld ms; waiting for it",
                     static_cast<long long>(bound.count()));
    }
    // The wake-up above ends the worker's pause, so this returns soon; it
    // must not hold the display lock, which the worker may be waiting for.
    m_thread.join();
    m_hasThread.store(false, std::memory_order_release);
    return wanted;
}

bool CThreadBase::HasThread() const {
    return m_hasThread.load(std::memory_order_acquire);
}

bool CThreadBase::Pause(int ms) const {
    if (ms < kStepMs)
        return true;
    return WaitWhileRunning(ms);
}

bool CThreadBase::WaitWhileRunning(int ms) const {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    std::unique_lock wake(m_wakeMutex);
    // One sleep to the deadline: Stop clears m_bRun under m_wakeMutex and then
    // wakes us, so its wake-up cannot be missed and nothing needs polling.
    return !m_wakeCv.wait_until(wake, deadline, [this] { return !m_bRun.load(); });
}

void CThreadBase::ThreadMain() {
    // An exception ends the worker as an orderly return would; m_bRun is left
    // as it was, so the line keeps its last frame until the next Stop.
    try {
        Run();
    } catch (const std::exception& e) {
        qWarning("worker ended by an exception: %s", e.what());
    } catch (...) {
        qWarning("worker ended by an exception");
    }
    {
        std::lock_guard lock(m_endMutex);
        m_bEnded = true;
    }
    m_endCv.notify_all();
}
