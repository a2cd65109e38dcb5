#pragma once

#include "CThreadBase.h"

#include <atomic>

class CPD;

// Makes the display blink: a worker that switches the display model's blink
// phase hidden, then visible, one period each, until stopped. Stopping always
// leaves the text visible.
class CBlinkThread : public CThreadBase {
public:
    CBlinkThread() = default;
    ~CBlinkThread() override;

    // Sets the display model; true (re)starts blinking, hidden first; false
    // stops it with a 200 ms interval. Always true.
    bool Enable(CPD* pd, bool on);
    // Length of each phase in milliseconds, from the next phase on.
    void SetPeriod(int ms) { m_nPeriod.store(ms); }
    int GetPeriod() const { return m_nPeriod.load(); }

    // Stops a running worker, then starts a new thread. False when no thread
    // could be created.
    bool Start() override;
    // Ends the worker, then shows the text from the calling thread. When no
    // worker was running the phase is left alone. Always true.
    bool Stop(int intervalMs) override;
    int Run() override;

private:
    std::atomic<CPD*> m_pPD{nullptr};
    std::atomic<int> m_nPeriod{450};
};
