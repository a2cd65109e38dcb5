#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// A controllable worker with at most one thread. Workers end cooperatively:
// a pause sleeps until its end or until Stop clears m_bRun, whichever comes
// first, so a worker wakes only for its next frame, Stop joins it at once
// and nothing is ever killed.
//
// A class that overrides Run must stop the worker in its own destructor, before
// the members that Run reads are destroyed.
class CThreadBase {
public:
    CThreadBase() = default;
    CThreadBase(const CThreadBase&) = delete;
    CThreadBase& operator=(const CThreadBase&) = delete;
    virtual ~CThreadBase();

    // Starts the worker. The base class has no worker: it returns true.
    virtual bool Start() { return true; }
    // The body of the worker thread; its result is the thread's exit code.
    virtual int Run() { return 1; }
    // Asks the worker to end and joins it. A worker that is late by more than
    // eleven intervals is reported and still waited for. Always true.
    virtual bool Stop(int intervalMs);

    bool IsRunning() const { return m_bRun.load(); }
    void SetSinglePass(bool singlePass) { m_bSinglePass.store(singlePass); }
    bool IsSinglePass() const { return m_bSinglePass.load(); }

protected:
    // Joins any earlier thread, sets m_bRun and starts a thread that calls Run.
    // False, with the worker idle, when no thread can be created.
    bool StartThread();
    // Clears m_bRun and joins the thread, warning when the worker has not ended
    // within maxSteps intervals. Returns whether a wanted worker was stopped
    // (m_bRun was true and a thread existed); a worker that had already been
    // released (single pass) is joined without counting.
    bool StopThread(int intervalMs, int maxSteps);
    // Whether a thread exists that has not been joined yet.
    bool HasThread() const;
    // Sleeps ms milliseconds; false as soon as the worker is no longer wanted,
    // else true. Less than 10 ms returns at once.
    bool Pause(int ms) const;
    // As Pause, for any ms: waits up to ms milliseconds, or less when Stop
    // clears m_bRun, and returns whether the worker is still wanted.
    bool WaitWhileRunning(int ms) const;

    // Cleared by Stop, under m_wakeMutex and with a wake-up, so that a pause
    // can sleep to its end; the worker may clear it itself, as it never
    // pauses meanwhile.
    std::atomic<bool> m_bRun{false};
    std::atomic<bool> m_bSinglePass{false};

private:
    void ThreadMain();
    bool StopLocked(int intervalMs, int maxSteps);

    mutable std::mutex m_control; // serialises Start and Stop around m_thread
    // Wakes a pausing worker when Stop clears m_bRun, so that stopping costs
    // no sleep step on the thread that stops it (the GUI thread, mostly).
    mutable std::mutex m_wakeMutex;
    mutable std::condition_variable m_wakeCv;
    std::thread m_thread;
    // m_thread.joinable(), readable without m_control: set after a thread is
    // created, cleared after it is joined.
    std::atomic<bool> m_hasThread{false};
    std::mutex m_endMutex;
    std::condition_variable m_endCv;
    bool m_bEnded = true; // guarded by m_endMutex; set when Run has returned
};
