#include "CBlinkThread.h"

#include "CPD.h"

#include <algorithm>

CBlinkThread::~CBlinkThread() {
    // The display model stops blinking in its own destructor; by now it may be
    // half destroyed, so only the thread is ended here and the phase is left.
    StopThread(200, 1);
}

bool CBlinkThread::Enable(CPD* pd, bool on) {
    m_pPD.store(pd);
    if (on)
        Start();
    else
        Stop(200);
    return true;
}

bool CBlinkThread::Start() {
    if (HasThread())
        Stop(200);
    return StartThread();
}

bool CBlinkThread::Stop(int intervalMs) {
    if (StopThread(intervalMs, 1)) {
        // After the worker has ended, so that it cannot hide the text again.
        if (CPD* pd = m_pPD.load())
            pd->SetBlinkPhase(false);
    }
    return true;
}

int CBlinkThread::Run() {
    CPD* pd = m_pPD.load();
    if (!pd)
        return 0;
    // A period under one sleep step would spin, repainting without pause.
    const auto phase = [this] { return Pause(std::max(m_nPeriod.load(), 10)); };
    while (m_bRun.load()) {
        pd->SetBlinkPhase(true);
        if (!phase()) {
            pd->SetBlinkPhase(false);
            return 0;
        }
        pd->SetBlinkPhase(false);
        if (!phase())
            return 0;
    }
    return 0;
}
