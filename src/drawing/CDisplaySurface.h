#pragma once

#include "CDisplayDevice.h"
#include "CDisplayView.h"
#include "CFontCache.h"
#include "Rect.h"

#include <QImage>
#include <QObject>
#include <QRegion>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The display area without a window: a persistent back buffer that the
// display model's cells and cursor are painted into. Operations only mark
// what changed; the damage is painted and presented on the GUI thread, at
// most once per event-loop turn, or at once through PaintPending.
class CDisplaySurface : public QObject, public CDisplayDevice {
public:
    // A budget of 0 turns the cache of painted cell pictures off.
    explicit CDisplaySurface(std::size_t cellImageBytes = CFontCache::kDefaultImageBytes);
    ~CDisplaySurface() override;

    void SetPD(CDisplayView* pd);
    CDisplayView* GetPD() const { return m_pPD; }

    // Re-creates the back buffer, in logical pixels, with ratio device pixels
    // to each (the screen's device pixel ratio); the caller lays the cells
    // out afterwards.
    void Resize(int width, int height, qreal ratio = 1.0);
    Rect GetClientRect() const override { return {0, 0, m_nWidth, m_nHeight}; }
    qreal DevicePixelRatio() const { return m_ratio; }
    bool HasDevice() const override { return !m_image.isNull(); }

    // Any thread. Damage is collected until the next frame. Cells are damaged
    // under the display lock, which PaintPending holds too, so no change can
    // fall between a frame and the damage that frame clears.
    void DamageCells(int first, int count) override;
    void DamageAll() override;
    void DamageCursor() override;
    // Asks for a frame on the GUI thread; several requests before it cost one.
    void RequestFrame() override;

    // Paints the pending damage into the back buffer and presents it. Takes
    // the display lock. Returns whether anything was painted.
    bool PaintPending();
    bool HasPendingDamage() const;

    // The back buffer, in device pixels; read it only on the painting thread.
    const QImage& Image() const { return m_image; }
    // Where the back buffer shows a cell's picture exactly (its device
    // pixels); pictures of one cacheKey are alike, so whoever keeps a copy
    // of the buffer knows a cell by its picture. A cell without one has a
    // null picture. Read it only on the painting thread.
    struct ShownPicture {
        QRect device;
        QImage picture;
    };
    const std::vector<ShownPicture>& ShownPictures() const { return m_shown; }

    // Called with the repainted region after each frame (a widget's update()):
    // the cells and cursor that were painted, not the box around them.
    void SetPresenter(std::function<void(const QRegion&)> presenter);
    // Frames with changes presented so far.
    std::uint64_t FrameCount() const { return m_nFrames; }
    // Reports received input to the window that owns the display area.
    void SetInputNotifier(std::function<void()> notifier);
    void NotifyInput() override;
    void ForgetView(const CDisplayView* view) override;

private:
    CDisplayView* m_pPD = nullptr;
    QImage m_image;
    int m_nWidth = 0;
    int m_nHeight = 0;
    qreal m_ratio = 1.0;
    std::unique_ptr<CFontCache> m_fonts;
    std::function<void(const QRegion&)> m_presenter;
    std::uint64_t m_nFrames = 0;
    std::function<void()> m_inputNotifier;

    mutable std::mutex m_damageLock;
    std::vector<int> m_damagedCells;
    std::atomic<bool> m_damageAll{false};    // set under the lock, read without it too
    std::atomic<bool> m_damageCursor{false}; // set without the lock: the cursor moves often
    Rect m_drawnBar;
    std::vector<ShownPicture> m_shown; // by cell index
    // Painted over device, in whatever way: no cell there shows its picture.
    void Overpainted(const QRect& device);
    void Shown(std::size_t cell, const QRect& device, const QImage& picture);
    std::atomic<bool> m_frameQueued{false};
};
