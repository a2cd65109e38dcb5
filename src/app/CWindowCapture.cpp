#include "CWindowCapture.h"

#include "CViewerHub.h"

#include <QPainter>

CWindowCapture::CWindowCapture(QWidget& window, CViewerHub& hub, QObject* parent)
    : QObject(parent), m_window(window), m_hub(hub) {
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, [this] { Capture(true); });
}

CWindowCapture::~CWindowCapture() = default;

void CWindowCapture::SetCover(std::function<QWidget*()> cover) {
    m_cover = std::move(cover);
}

void CWindowCapture::SetDisplay(QWidget* display) {
    m_display = display;
}

void CWindowCapture::SetActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    m_pending = QRegion();
    if (!active) {
        m_poll.stop();
        m_image = QImage();
        return;
    }
    Capture(true);
    m_poll.start();
}

QWidget* CWindowCapture::Shown() const {
    QWidget* cover = m_cover ? m_cover() : nullptr;
    return cover && cover->isVisible() ? cover : &m_window;
}

void CWindowCapture::DisplayPresented(const QRegion& dirty) {
    if (!m_active || !m_display || dirty.isEmpty())
        return;
    m_pending += dirty.translated(m_display->mapTo(&m_window, QPoint(0, 0)));
    if (m_queued)
        return;
    // Not from inside the display's own paint: rendering it again there
    // would repaint it recursively.
    m_queued = true;
    QMetaObject::invokeMethod(
        this, [this] { Capture(false); }, Qt::QueuedConnection);
}

void CWindowCapture::Capture(bool everything) {
    m_queued = false;
    if (!m_active)
        return;
    QWidget* shown = Shown();
    const QSize size = shown->size();
    if (size.isEmpty())
        return;
    const bool fresh = shown != m_lastShown || m_image.size() != size;
    if (fresh) {
        m_image = QImage(size, QImage::Format_RGB32);
        m_lastShown = shown;
    }
    QRegion area;
    if (fresh || shown != &m_window) {
        // A saver's window changes as its page does: all of it, every time.
        area = QRegion(m_image.rect());
    } else {
        area = m_pending.intersected(m_image.rect());
        if (everything) {
            // The display's changes come from its presents; the poll looks
            // at the rest.
            QRegion rest(m_image.rect());
            if (m_display && m_display->isVisible())
                rest -= QRect(m_display->mapTo(&m_window, QPoint(0, 0)), m_display->size());
            area += rest;
        }
    }
    m_pending = QRegion();
    if (area.isEmpty())
        return;
    QPainter painter(&m_image);
    for (const QRect& rect : area) {
        // Each rectangle alone: a widget renders its region's bounding box.
        shown->render(&painter, rect.topLeft(), QRegion(rect),
                      QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    painter.end();
    ++m_captures;
    m_hub.Present(m_image, area);
}

QImage CWindowCapture::Snapshot() {
    if (m_active) {
        Capture(true);
        return m_hub.Latest();
    }
    QWidget* shown = Shown();
    QImage image(shown->size(), QImage::Format_RGB32);
    if (image.isNull())
        return image;
    QPainter painter(&image);
    shown->render(&painter, QPoint(), QRegion(),
                  QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}
