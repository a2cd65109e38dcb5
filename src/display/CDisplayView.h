#pragma once

#include "CRecursiveMutex.h"

#include <cstdint>
#include <mutex>
#include <vector>

class CDisplayDevice;
class CLCDChar;
class CPdCursor;

// The display model as its painter sees it: cells, cursor and background,
// read only. The painter holds the view while it reads, so no frame shows a
// change half done.
class CDisplayView {
public:
    using Hold = std::unique_lock<CRecursiveMutex>;

    virtual Hold HoldForReading() const = 0;
    virtual const std::vector<CLCDChar>& ViewCells() const = 0;
    virtual const CPdCursor& ViewCursor() const = 0;
    virtual std::uint32_t ViewBackColor() const = 0;
    // The device goes first: the model stops calling it, if it does.
    virtual void ForgetDevice(const CDisplayDevice* device) = 0;

protected:
    ~CDisplayView() = default;
};
