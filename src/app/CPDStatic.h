#pragma once

#include "CDisplaySurface.h"

#include <QWidget>

#include <functional>

class CPD;

// The window that shows the emulated display. It draws nothing itself: it
// shows the display surface's back buffer and lays the cells out again when
// its size changes.
class CPDStatic : public QWidget {
public:
    explicit CPDStatic(QWidget* parent = nullptr);
    ~CPDStatic() override;

    void SetPD(CPD* pd);
    CPD* GetPD() const { return m_pPD; }
    CDisplaySurface& Surface() { return m_surface; }
    // Told the region of each frame presented (at most one a frame), after
    // the back buffer holds it; for whoever copies the window's pixels.
    void SetOnPresented(std::function<void(const QRegion&)> onPresented);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CPD* m_pPD = nullptr;
    CDisplaySurface m_surface;
    std::function<void(const QRegion&)> m_onPresented;
};
