/*
 * Plain storage for a cell's four neighbour links: a setter writes one side without touching the
 * neighbour, takes null as unlinking, and returns true whatever it is given.
 */
#include "CCharCombination.h"

void CCharCombination::Reset() {
    m_pLeft = nullptr;
    m_pRight = nullptr;
    m_pAbove = nullptr;
    m_pBelow = nullptr;
}

bool CCharCombination::SetLeft(CLCDChar* cell) {
    m_pLeft = cell;
    return true;
}

bool CCharCombination::SetRight(CLCDChar* cell) {
    m_pRight = cell;
    return true;
}

bool CCharCombination::SetAbove(CLCDChar* cell) {
    m_pAbove = cell;
    return true;
}

bool CCharCombination::SetBelow(CLCDChar* cell) {
    m_pBelow = cell;
    return true;
}
