#pragma once

#include "CPDScrollThread.h"

// The marquee worker of the lower line; the mode it is given picks the line.
class CPDBottomScrollThread : public CPDScrollThread {
public:
    CPDBottomScrollThread() = default;
    ~CPDBottomScrollThread() override;

    // Stops a running worker, then starts a new thread. False when no thread
    // could be created.
    bool Start() override;
};
