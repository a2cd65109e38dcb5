#include "CPDStatic.h"

#include "CPD.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

CPDStatic::CPDStatic(QWidget* parent) : QWidget(parent) {
    // Every pixel comes from the back buffer; nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_surface.SetPresenter([this](const QRegion& dirty) {
        update(dirty);
        if (m_onPresented)
            m_onPresented(dirty);
    });
}

void CPDStatic::SetOnPresented(std::function<void(const QRegion&)> onPresented) {
    m_onPresented = std::move(onPresented);
}

CPDStatic::~CPDStatic() {
    if (m_pPD)
        m_pPD->SetDisplayWindow(nullptr);
}

void CPDStatic::SetPD(CPD* pd) {
    if (m_pPD && m_pPD != pd)
        m_pPD->SetDisplayWindow(nullptr);
    m_pPD = pd;
    m_surface.SetPD(pd);
    if (!pd)
        return;
    pd->SetDisplayWindow(&m_surface);
    m_surface.Resize(width(), height(), devicePixelRatioF());
    pd->LayoutCells(true, true);
}

void CPDStatic::paintEvent(QPaintEvent* event) {
    if (!m_pPD)
        return;
    // On a screen of another density the back buffer is made anew at its
    // resolution; the layout, in logical pixels, stays as it is.
    if (m_surface.DevicePixelRatio() != devicePixelRatioF())
        m_surface.Resize(width(), height(), devicePixelRatioF());
    if (!m_surface.HasDevice())
        return;
    // Damage that is still pending belongs in this picture.
    m_surface.PaintPending();
    QPainter painter(this);
    const qreal ratio = m_surface.DevicePixelRatio();
    // Each rectangle of the region rather than the box around them: the
    // cells that changed, not the row they are in. Clipped to the rectangle,
    // so that the copy is a plain one: under the clip of a whole region the
    // painter blends it on helper threads, costing more than it saves.
    for (const QRect& rect : event->region()) {
        const QRectF area = rect;
        painter.setClipRect(rect);
        painter.drawImage(area, m_surface.Image(),
                          QRectF(area.topLeft() * ratio, area.size() * ratio));
    }
}

void CPDStatic::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_surface.Resize(event->size().width(), event->size().height(), devicePixelRatioF());
    if (m_pPD)
        m_pPD->LayoutCells(true, true);
}
