#pragma once

#include <QRect>

// The window the customer sees, as the operator's windows ask it: where it
// lies, so they open elsewhere, and its pointer, which stays shown while one
// of them is open.
class CCustomerWindow {
public:
    virtual ~CCustomerWindow() = default;

    virtual QRect ShownArea() const = 0;
    // Shows the pointer and keeps it shown until released.
    virtual void HoldPointer() = 0;
    // The last operator's window is closed: the pointer hides again as set.
    virtual void ReleasePointer() = 0;
};
