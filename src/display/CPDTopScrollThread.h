#pragma once

#include "CPDScrollThread.h"

// The marquee worker of the upper line; the mode it is given picks the line.
class CPDTopScrollThread : public CPDScrollThread {
public:
    CPDTopScrollThread() = default;
    ~CPDTopScrollThread() override;

    // Stops a running worker, then starts a new thread. False when no thread
    // could be created.
    bool Start() override;
};
