#pragma once

#include "CRecursiveMutex.h"

#include <mutex>

class CDisplayDevice;
class CPD;

// A batch of display changes that become visible together: it holds the
// display lock, so no frame can show the batch half done, and asks for one
// frame when it ends. Without copying the target, everything is repainted.
class CMyMemDC {
public:
    CMyMemDC(CPD& pd, CDisplayDevice* target, bool copyTarget);
    ~CMyMemDC();
    CMyMemDC(const CMyMemDC&) = delete;
    CMyMemDC& operator=(const CMyMemDC&) = delete;

private:
    std::unique_lock<CRecursiveMutex> m_lock;
    CDisplayDevice* m_pTarget;
};
