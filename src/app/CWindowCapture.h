#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <functional>

class CViewerHub;

// Hands the live view the customer's window as the customer sees it: header,
// display, footer and the pages shown in them, or the screen saver's window
// while that covers it. Works only while someone watches. The display area
// reports what it repainted; everything else (clock, pictures, pages) is
// looked at on a short poll.
class CWindowCapture : public QObject {
public:
    static constexpr int kPollMs = 250;

    CWindowCapture(QWidget& window, CViewerHub& hub, QObject* parent = nullptr);
    ~CWindowCapture() override;

    // The window that covers the customer's window now (the screen saver's),
    // or none; asked at every capture.
    void SetCover(std::function<QWidget*()> cover);
    // The display area, whose repaints are reported through DisplayPresented
    // and which the poll leaves out.
    void SetDisplay(QWidget* display);
    // On while the hub has viewers: captures the whole window at once and
    // then follows it; off frees the picture.
    void SetActive(bool active);
    bool IsActive() const { return m_active; }
    // What the display area repainted, in its own coordinates. Captured on
    // the next turn of the event loop, once however often it is called.
    void DisplayPresented(const QRegion& dirty);
    void SetPollInterval(int ms) { m_poll.setInterval(ms); }
    // Captures now: the display's pending region, and with everything the
    // rest of the window.
    void Capture(bool everything);
    // The picture the customer sees now, as the viewers get it: while active
    // the hub's latest after a capture, else rendered afresh.
    QImage Snapshot();
    // How many captures were handed to the hub (for tests).
    qint64 Captures() const { return m_captures; }

private:
    QWidget* Shown() const;

    QWidget& m_window;
    CViewerHub& m_hub;
    QPointer<QWidget> m_display;
    std::function<QWidget*()> m_cover;
    QImage m_image;
    QRegion m_pending; // window coordinates
    QPointer<QWidget> m_lastShown;
    bool m_active = false;
    bool m_queued = false;
    qint64 m_captures = 0;
    QTimer m_poll;
};
