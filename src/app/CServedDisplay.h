#pragma once

#include <cstdint>

class CPD;
class CPDStatic;
class QWidget;

// What the web service serves of what the customer sees: the pixels, the
// display's state and its counters. The window that shows the display gives
// it; the web service knows nothing else of that window.
class CServedDisplay {
public:
    virtual ~CServedDisplay() = default;

    // The window the customer sees and its display area, whose pixels are sent.
    virtual QWidget& ShownWindow() = 0;
    virtual CPDStatic* GetDisplay() const = 0;
    // What covers the window: the screen saver's window while it shows; else none.
    virtual QWidget* ShownCover() const = 0;
    // The footer's web page, shown within the window; else none.
    virtual QWidget* ShownPage() const = 0;
    // The emulation, none before the first is made.
    virtual CPD* GetPD() const = 0;
    // The command set running, or -1 before the first.
    virtual int CurrentCommandSet() const = 0;
    virtual bool IsSaverShowing() const = 0;
    // Bytes of input dropped: unfinished commands another writer cut short,
    // and bytes the framing dropped to keep the stream moving.
    virtual std::uint64_t DroppedBytes() const = 0;
};
