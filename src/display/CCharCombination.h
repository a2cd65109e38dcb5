#pragma once

class CLCDChar;

// The links by which neighbouring cells could be painted as one enlarged
// character. Links come in pairs (A's right is B and B's left is A); keeping
// them paired is the caller's business. The pointers are not owned.
class CCharCombination {
public:
    CCharCombination() = default;
    ~CCharCombination() { Reset(); }
    // A copied link would point at the source's neighbours, never at the copy's.
    CCharCombination(const CCharCombination&) = delete;
    CCharCombination& operator=(const CCharCombination&) = delete;

    void Reset();

    bool SetLeft(CLCDChar* cell);
    void ClearLeft() { m_pLeft = nullptr; }
    CLCDChar* GetLeft() const { return m_pLeft; }
    bool HasLeft() const { return m_pLeft != nullptr; }

    bool SetRight(CLCDChar* cell);
    void ClearRight() { m_pRight = nullptr; }
    CLCDChar* GetRight() const { return m_pRight; }
    bool HasRight() const { return m_pRight != nullptr; }

    bool SetAbove(CLCDChar* cell);
    void ClearAbove() { m_pAbove = nullptr; }
    CLCDChar* GetAbove() const { return m_pAbove; }
    bool HasAbove() const { return m_pAbove != nullptr; }

    bool SetBelow(CLCDChar* cell);
    void ClearBelow() { m_pBelow = nullptr; }
    CLCDChar* GetBelow() const { return m_pBelow; }
    bool HasBelow() const { return m_pBelow != nullptr; }

private:
    CLCDChar* m_pLeft = nullptr;
    CLCDChar* m_pRight = nullptr;
    CLCDChar* m_pAbove = nullptr;
    CLCDChar* m_pBelow = nullptr;
};
