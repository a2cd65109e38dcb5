#include "CWindowCapture.h"

#include "CDisplaySurface.h"
#include "CPDStatic.h"
#include "CViewerHub.h"

#include <QPaintEvent>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

QSize DeviceSize(const QSize& size, qreal ratio) {
    return QSize(qRound(size.width() * ratio), qRound(size.height() * ratio));
}

QRect DeviceRect(const QRect& r, qreal ratio) {
    if (r.isEmpty())
        return {};
    return QRect(QPoint(qRound(r.left() * ratio), qRound(r.top() * ratio)),
                 QPoint(qRound((r.right() + 1) * ratio) - 1, qRound((r.bottom() + 1) * ratio) - 1));
}

} // namespace

CWindowCapture::CWindowCapture(QWidget& window, CViewerHub& hub, QObject* parent)
    : QObject(parent), m_window(window), m_hub(hub) {
    m_pageTimer.setSingleShot(true);
    connect(&m_pageTimer, &QTimer::timeout, this, [this] {
        m_pageDue = true;
        Capture(false);
    });
    m_hold.setSingleShot(true);
    m_hold.setInterval(kHoldMs);
    connect(&m_hold, &QTimer::timeout, this, [this] { SetActive(m_viewers); });
}

CWindowCapture::~CWindowCapture() {
    Watch(false);
}

void CWindowCapture::SetCover(std::function<QWidget*()> cover) {
    m_cover = std::move(cover);
}

void CWindowCapture::SetPage(std::function<QWidget*()> page) {
    m_page = std::move(page);
}

void CWindowCapture::SetDisplay(CPDStatic* display) {
    m_display = display;
}

void CWindowCapture::SetViewers(bool viewers) {
    m_viewers = viewers;
    SetActive(m_viewers || m_hold.isActive());
}

void CWindowCapture::Hold() {
    m_hold.start();
    SetActive(true);
}

void CWindowCapture::SetActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    m_pending = QRegion();
    m_pageTimer.stop();
    m_pageDue = false;
    m_pageAsked = false;
    m_pageInterval = kPageFastMs;
    m_lastShown = nullptr;
    m_size = QSize();
    Watch(active);
    if (!active) {
        m_hold.stop();
        m_hub.Drop();
        return;
    }
    Capture(true);
}

void CWindowCapture::Watch(bool on) {
    for (const QPointer<QWidget>& widget : m_watched)
        if (widget)
            widget->removeEventFilter(this);
    m_watched.clear();
    if (!on)
        return;
    // Every part of the window that paints itself, but the display, whose
    // presents say what changed, and windows of their own.
    QList<QWidget*> widgets{&m_window};
    for (QWidget* child : m_window.findChildren<QWidget*>()) {
        if (child->isWindow() || child == m_display.data() ||
            (m_display && m_display->isAncestorOf(child)))
            continue;
        widgets.append(child);
    }
    for (QWidget* widget : widgets) {
        widget->installEventFilter(this);
        m_watched.append(widget);
    }
}

bool CWindowCapture::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && m_active && !m_reading) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget == &m_window || m_window.isAncestorOf(widget)) {
            m_pending += static_cast<QPaintEvent*>(event)->region().translated(
                widget->mapTo(&m_window, QPoint(0, 0)));
            Queue();
        }
    }
    return QObject::eventFilter(watched, event);
}

QWidget* CWindowCapture::Shown() const {
    QWidget* cover = m_cover ? m_cover() : nullptr;
    return cover && cover->isVisible() ? cover : &m_window;
}

QRect CWindowCapture::PageArea(QWidget* shown) const {
    if (shown != &m_window)
        return shown->rect(); // the saver's window is its page
    QWidget* page = m_page ? m_page() : nullptr;
    if (!page || !page->isVisible() || !m_window.isAncestorOf(page))
        return {};
    return QRect(page->mapTo(&m_window, QPoint(0, 0)), page->size()) & m_window.rect();
}

void CWindowCapture::DisplayPresented(const QRegion& dirty) {
    if (!m_active || !m_display || dirty.isEmpty())
        return;
    m_pending += dirty.translated(m_display->mapTo(&m_window, QPoint(0, 0)));
    Queue();
}

void CWindowCapture::Queue() {
    if (m_queued)
        return;
    // Not from inside a paint: reading the window there would paint it
    // recursively. Once however often it is asked in one turn.
    m_queued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_queued = false;
            Capture(false);
        },
        Qt::QueuedConnection);
}

void CWindowCapture::Flush() {
    Capture(true);
}

void CWindowCapture::Capture(bool force) {
    if (!m_active)
        return;
    // What changes while the worker is busy is read once it is done; only
    // then does the worker come back to this thread.
    QPointer<CWindowCapture> self(this);
    if (!force && m_hub.CallWhenIdle([self] {
            if (self && self->m_active && (!self->m_pending.isEmpty() || self->m_pageDue))
                self->Capture(false);
        }))
        return;
    QWidget* shown = Shown();
    const qreal ratio = shown->devicePixelRatioF();
    const QSize size = DeviceSize(shown->size(), ratio);
    if (size.isEmpty())
        return;
    const bool fresh = shown != m_lastShown || size != m_size || ratio != m_ratio;
    const QRect page = PageArea(shown);
    QRegion area;
    bool pagePolled = false;
    if (fresh) {
        area = shown->rect();
        pagePolled = !page.isEmpty();
    } else {
        // The page's own repaints say nothing the poll does not see.
        if (shown == &m_window)
            area = (m_pending - page) & m_window.rect();
        if (m_pageDue && !page.isEmpty()) {
            area += page;
            pagePolled = true;
        }
    }
    m_pending = QRegion();
    m_pageDue = false;
    m_lastShown = shown;
    m_size = size;
    m_ratio = ratio;
    if (page.isEmpty()) {
        m_pageTimer.stop();
        m_pageInterval = kPageFastMs;
    } else if (!pagePolled && !m_pageAsked && !m_pageTimer.isActive()) {
        m_pageTimer.start(m_pageInterval);
    }
    if (area.isEmpty())
        return;
    const QList<CFrameEncoder::Patch> patches = Read(shown, area, page);
    ++m_captures;
    if (pagePolled) {
        ++m_pagePolls;
        m_pageAsked = true;
    }
    const QRect pageDevice = DeviceRect(page, ratio);
    // Only a polled page needs to hear what changed, to choose its pace.
    m_hub.Present(size, patches,
                  pagePolled ? [self, pageDevice](const QRegion& changed) {
                      if (self && self->m_active)
                          self->PagePolled(changed, pageDevice);
                  } : std::function<void(const QRegion&)>());
}

void CWindowCapture::PagePolled(const QRegion& changed, const QRect& pageDevice) {
    m_pageAsked = false;
    // As often as a person can see while it moves; less and less while still.
    m_pageInterval =
        changed.intersects(pageDevice) ? kPageFastMs : std::min(m_pageInterval * 2, kPageSlowMs);
    if (!PageArea(Shown()).isEmpty() && !m_pageDue)
        m_pageTimer.start(m_pageInterval);
}

QList<CFrameEncoder::Patch> CWindowCapture::Read(QWidget* shown, const QRegion& area,
                                                 const QRect& page) {
    QList<CFrameEncoder::Patch> patches;
    QRegion rest = area;
    // A web page is taken off the screen: rendering the view again would
    // make the engine draw the page anew each time, for what the screen
    // already shows. Where the screen cannot be read, it is rendered.
    if (!page.isEmpty() && shown->screen()) {
        const QRegion onPage = area & page;
        const QRect box = onPage.boundingRect();
        const QImage grabbed =
            shown->screen()
                ->grabWindow(shown->winId(), box.x(), box.y(), box.width(), box.height())
                .toImage();
        const QRect device = DeviceRect(box, m_ratio);
        if (grabbed.size() == device.size()) {
            patches.append({device, grabbed});
            rest -= box;
        }
    }
    // The display shows its back buffer pixel for pixel: a cell that shows a
    // picture goes as that picture, by which the worker knows it wherever it
    // has seen it before; the rest (the cursor's bar, a cell painted
    // otherwise) is copied out, not painted again. The buffer itself is
    // never handed over: a frame painted while the worker held it would copy
    // all of it on this thread.
    if (shown == &m_window && m_display && m_display->isVisible() && m_display->GetPD() &&
        m_display->Surface().HasDevice() && m_display->Surface().DevicePixelRatio() == m_ratio) {
        const QRect display(m_display->mapTo(&m_window, QPoint(0, 0)), m_display->size());
        const CDisplaySurface& surface = m_display->Surface();
        const QImage& buffer = surface.Image();
        // In the buffer's device pixels: on a whole-number ratio they are the
        // window's, moved by where the display lies.
        const QPoint offset = DeviceRect(display, m_ratio).topLeft();
        QRegion dirty;
        for (const QRect& r : area& display)
            dirty += DeviceRect(r.translated(-display.topLeft()), m_ratio);
        if (m_ratio == std::floor(m_ratio))
            for (const CDisplaySurface::ShownPicture& cell : surface.ShownPictures())
                if (!cell.picture.isNull() && dirty.intersects(cell.device) &&
                    (QRegion(cell.device) - dirty).isEmpty()) {
                    patches.append({cell.device.translated(offset), cell.picture, {}, true});
                    dirty -= cell.device;
                }
        for (const QRect& d : dirty)
            patches.append({d.translated(offset), buffer.copy(d)});
        rest -= display;
    }
    m_reading = true;
    for (const QRect& r : rest) {
        const QRect device = DeviceRect(r, m_ratio);
        QImage pixels(device.size(), QImage::Format_RGB32);
        pixels.setDevicePixelRatio(m_ratio);
        // Each rectangle alone: a widget renders its region's bounding box.
        shown->render(&pixels, QPoint(), QRegion(r),
                      QWidget::DrawWindowBackground | QWidget::DrawChildren);
        patches.append({device, pixels});
    }
    m_reading = false;
    return patches;
}
