#pragma once

#include "CFrameEncoder.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <functional>

class CPDStatic;
class CViewerHub;

// Hands the live view the customer's window as the customer sees it, at the
// screen's device pixels: header, display, footer and the pages shown in
// them, or the screen saver's window while that covers it. It follows only
// what changes: the display's presents, the repaints of the other parts, and
// a shown web page, which says nothing when it changes, looked at at most 10
// times a second and less often while it stays still. Only the changed
// pixels are read here; comparing and encoding are the hub's worker's.
// Works only while someone watches, or for a while after a snapshot was asked.
class CWindowCapture : public QObject {
public:
    // How often a shown page is looked at: while it changes, and at most
    // while it stays still.
    static constexpr int kPageFastMs = 100;
    static constexpr int kPageSlowMs = 1000;
    // How long the capture stays on after the last snapshot asked for.
    static constexpr int kHoldMs = 10000;

    CWindowCapture(QWidget& window, CViewerHub& hub, QObject* parent = nullptr);
    ~CWindowCapture() override;

    // The window that covers the customer's window now (the screen saver's),
    // or none; a page all over.
    void SetCover(std::function<QWidget*()> cover);
    // The widget that holds a web page shown in the window now (the
    // footer's), or none.
    void SetPage(std::function<QWidget*()> page);
    // The display area, whose repaints are reported through DisplayPresented
    // and whose pixels come from its back buffer.
    void SetDisplay(CPDStatic* display);
    // Whether viewers watch. With none, and no snapshot held, it forgets
    // every picture.
    void SetViewers(bool viewers);
    // A snapshot is asked for: on now, and for kHoldMs after.
    void Hold();
    bool IsActive() const { return m_active; }
    // What the display area repainted, in its own coordinates.
    void DisplayPresented(const QRegion& dirty);
    // Hands over what is pending now, without waiting for the worker.
    void Flush();
    // How many frames were handed to the hub, and how many of them looked
    // at a page (for tests).
    qint64 Captures() const { return m_captures; }
    qint64 PagePolls() const { return m_pagePolls; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetActive(bool active);
    void Watch(bool on);
    QWidget* Shown() const;
    // The shown page's area in window coordinates, or an empty one.
    QRect PageArea(QWidget* shown) const;
    void Queue();
    void Capture(bool force);
    void PagePolled(const QRegion& changed, const QRect& pageDevice);
    void PlanPagePoll(QWidget* shown);
    QList<CFrameEncoder::Patch> Read(QWidget* shown, const QRegion& area, const QRect& page);

    QWidget& m_window;
    CViewerHub& m_hub;
    QPointer<CPDStatic> m_display;
    std::function<QWidget*()> m_cover;
    std::function<QWidget*()> m_page;
    QList<QPointer<QWidget>> m_watched;
    QRegion m_pending; // window coordinates
    QPointer<QWidget> m_lastShown;
    QSize m_size; // device pixels of the last frame
    qreal m_ratio = 0;
    bool m_viewers = false;
    bool m_active = false;
    bool m_queued = false;
    bool m_reading = false; // paints now are the capture's own
    bool m_pageDue = false;
    bool m_pageAsked = false; // a frame with the page is with the worker
    int m_pageInterval = kPageFastMs;
    QTimer m_pageTimer;
    QTimer m_hold;
    qint64 m_captures = 0;
    qint64 m_pagePolls = 0;
};
