/*
 * Marks damage after taking the lock and requests the frame before the lock member is released.
 */
#include "CMyMemDC.h"

#include "CDisplayDevice.h"
#include "CPD.h"

CMyMemDC::CMyMemDC(CPD& pd, CDisplayDevice* target, bool copyTarget)
    : m_lock(pd.LockDisplay()), m_pTarget(target) {
    if (m_pTarget && !copyTarget)
        m_pTarget->DamageAll();
}

CMyMemDC::~CMyMemDC() {
    if (m_pTarget)
        m_pTarget->RequestFrame();
}
