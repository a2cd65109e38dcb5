#pragma once

#include "Rect.h"

class CDisplayView;

// What the display model asks of whatever paints it. The model owns this
// interface so that it never depends on pixels; calls come from any thread.
class CDisplayDevice {
public:
    // Damage is collected until the next frame.
    virtual void DamageCells(int first, int count) = 0;
    virtual void DamageAll() = 0;
    virtual void DamageCursor() = 0;
    // Several requests before a frame cost one.
    virtual void RequestFrame() = 0;
    virtual bool HasDevice() const = 0;
    virtual Rect GetClientRect() const = 0;
    virtual void NotifyInput() = 0;
    // The model goes first: the device stops reading view, if it reads it.
    virtual void ForgetView(const CDisplayView* view) = 0;

protected:
    ~CDisplayDevice() = default;
};
