#pragma once

#include "CEpsonMacroHost.h"
#include "CThreadBase.h"

#include <atomic>
#include <thread>

// Replays the owner's macro over and over on a worker thread: a pause before
// each pass, and the owner's writer pauses after each character, until the
// worker is stopped.
class CEpsonMacroThread : public CThreadBase {
public:
    static constexpr int kStopStepMs = 200;

    CEpsonMacroThread() = default;
    ~CEpsonMacroThread() override;

    // Pause after each written character and before each pass, in milliseconds.
    void SetTimes(int charDelay, int repeatPause);
    int GetCharDelay() const { return m_nCharDelay.load(); }
    int GetRepeatPause() const { return m_nRepeatPause.load(); }

    // Sets the owner, then starts (on) or stops the worker.
    bool Control(CEpsonMacroHost* owner, bool on);
    // Stops a worker that exists, then starts a new one. False when no thread
    // could be created, or when asked from the worker itself.
    bool Start() override;
    // Asks the worker to end and waits for it. Asked from the worker itself
    // (a replayed initialise) it only clears the run flag: the replay then
    // runs out after the current command. Always true.
    bool Stop(int intervalMs) override;
    bool Stop() { return Stop(kStopStepMs); }
    int Run() override;

    // Waits ms milliseconds, or less when stopped; false as soon as the worker is
    // no longer wanted.
    bool Delay(int ms) const;
    bool IsWorkerThread() const { return std::this_thread::get_id() == m_workerId.load(); }

private:
    std::atomic<CEpsonMacroHost*> m_pOwner{nullptr};
    std::atomic<int> m_nCharDelay{100};
    std::atomic<int> m_nRepeatPause{300};
    std::atomic<std::thread::id> m_workerId{};
};
