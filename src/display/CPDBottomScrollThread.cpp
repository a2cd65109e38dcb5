#include "CPDBottomScrollThread.h"

CPDBottomScrollThread::~CPDBottomScrollThread() {
    // Joined here, before anything of this object is torn down under the worker.
    Stop(200);
}

bool CPDBottomScrollThread::Start() {
    if (HasThread())
        Stop(200);
    return StartThread();
}
