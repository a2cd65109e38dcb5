#include "CPDTopScrollThread.h"

CPDTopScrollThread::~CPDTopScrollThread() {
    // Joined here, before anything of this object is torn down under the worker.
    Stop(200);
}

bool CPDTopScrollThread::Start() {
    if (HasThread())
        Stop(200);
    return StartThread();
}
