#pragma once

// What the window's menu asks for the operator's windows it offers, which
// the program keeps: each opens, or comes to the front when open.
class COperatorWindowOpener {
public:
    virtual ~COperatorWindowOpener() = default;

    virtual void OpenMonitor() = 0;
    virtual void OpenBrowserView() = 0;
};
