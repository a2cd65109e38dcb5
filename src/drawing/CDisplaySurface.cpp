#include "CDisplaySurface.h"

#include "CFontCache.h"
#include "CLCDChar.h"
#include "CPdCursor.h"
#include "ColorRef.h"

#include <QCoreApplication>
#include <QPainter>
#include <QtMath>

#include <algorithm>

namespace {
// Past this many damaged cells a full repaint is as cheap and bounds the list.
constexpr std::size_t kMaxDamagedCells = 4096;

QRect ToQRect(const Rect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}
} // namespace

CDisplaySurface::CDisplaySurface(std::size_t cellImageBytes)
    : m_fonts(std::make_unique<CFontCache>(CFontCache::kDefaultFontEntries, cellImageBytes)) {}

CDisplaySurface::~CDisplaySurface() {
    // Either side may go first; neither may keep a pointer to the other.
    if (m_pPD)
        m_pPD->ForgetDevice(this);
}

void CDisplaySurface::SetPD(CDisplayView* pd) {
    m_pPD = pd;
    DamageAll();
}

void CDisplaySurface::Resize(int width, int height, qreal ratio) {
    std::unique_lock<CRecursiveMutex> lock;
    if (m_pPD)
        lock = m_pPD->HoldForReading();
    if (width <= 0 || height <= 0 || !(ratio > 0.0)) {
        m_image = QImage();
        m_nWidth = m_nHeight = 0;
        return;
    }
    m_nWidth = width;
    m_nHeight = height;
    m_ratio = ratio;
    // Painted in logical pixels; the painter scales them to the device's.
    m_image = QImage(qCeil(width * ratio), qCeil(height * ratio), QImage::Format_RGB32);
    m_image.setDevicePixelRatio(ratio);
    m_image.fill(m_pPD ? ColorFromRef(m_pPD->ViewBackColor()) : QColor(Qt::black));
    m_drawnBar = {};
    m_shown.clear();
    DamageAll();
}

void CDisplaySurface::DamageCells(int first, int count) {
    // Fast input damages far more cells than a frame shows; once the whole
    // display is due, the rest of the frame's damage costs no lock.
    if (m_damageAll.load(std::memory_order_acquire))
        return;
    std::lock_guard guard(m_damageLock);
    if (m_damageAll.load(std::memory_order_relaxed))
        return;
    if (m_damagedCells.size() + static_cast<std::size_t>(std::max(count, 0)) > kMaxDamagedCells) {
        m_damageAll.store(true, std::memory_order_release);
        m_damagedCells.clear();
        return;
    }
    for (int i = 0; i < count; ++i)
        m_damagedCells.push_back(first + i);
}

void CDisplaySurface::DamageAll() {
    std::lock_guard guard(m_damageLock);
    m_damageAll.store(true, std::memory_order_release);
    m_damagedCells.clear();
}

void CDisplaySurface::DamageCursor() {
    m_damageCursor.store(true);
}

bool CDisplaySurface::HasPendingDamage() const {
    std::lock_guard guard(m_damageLock);
    return m_damageAll || m_damageCursor || !m_damagedCells.empty();
}

void CDisplaySurface::RequestFrame() {
    if (!QCoreApplication::instance())
        return; // nobody runs an event loop; the owner paints with PaintPending
    // Most requests find a frame queued; a read answers them without the cost
    // of an exchange. Sequentially consistent, as the cursor flag and the
    // clearing in PaintPending are, so a frame that is just being painted
    // either sees the new damage or this request sees it gone.
    if (m_frameQueued.load() || m_frameQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this, [this] { PaintPending(); }, Qt::QueuedConnection);
}

bool CDisplaySurface::PaintPending() {
    m_frameQueued = false;
    if (!m_pPD || m_image.isNull())
        return false;
    auto displayLock = m_pPD->HoldForReading();

    bool all = false;
    bool cursor = false;
    std::vector<int> cells;
    {
        std::lock_guard guard(m_damageLock);
        all = m_damageAll.exchange(false);
        cursor = m_damageCursor.exchange(false);
        cells.swap(m_damagedCells);
    }
    if (!all && !cursor && cells.empty())
        return false;

    const auto& model = m_pPD->ViewCells();
    QPainter painter(&m_image);
    const QTransform toDevice = painter.deviceTransform();
    const auto device = [&toDevice](const Rect& r) {
        return toDevice.mapRect(QRectF(ToQRect(r))).toAlignedRect();
    };
    QRegion dirty;
    if (all) {
        const QRect area(0, 0, m_nWidth, m_nHeight);
        painter.fillRect(area, ColorFromRef(m_pPD->ViewBackColor()));
        m_shown.assign(model.size(), {});
        for (std::size_t i = 0; i < model.size(); ++i) {
            const QImage picture = model[i].Draw(painter, *m_fonts);
            Overpainted(device(model[i].GetPaintRect()));
            Shown(i, device(model[i].GetPaintRect()), picture);
        }
        dirty = area;
    } else {
        std::sort(cells.begin(), cells.end());
        cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
        m_shown.resize(model.size());
        for (int index : cells) {
            if (index < 0 || index >= static_cast<int>(model.size()))
                continue;
            const auto& cell = model[static_cast<std::size_t>(index)];
            const QImage picture = cell.Draw(painter, *m_fonts);
            Overpainted(device(cell.GetPaintRect()));
            Shown(static_cast<std::size_t>(index), device(cell.GetPaintRect()), picture);
            dirty |= ToQRect(cell.GetPaintRect());
        }
    }

    // The bar lies on display background, so erasing it never needs the cells.
    const CPdCursor& bar = m_pPD->ViewCursor();
    if (!m_drawnBar.IsEmpty()) {
        bar.Erase(painter, m_drawnBar);
        Overpainted(device(m_drawnBar));
        dirty |= ToQRect(m_drawnBar);
    }
    bar.Draw(painter);
    m_drawnBar = bar.IsShown() ? bar.GetRect() : Rect{};
    if (!m_drawnBar.IsEmpty()) {
        Overpainted(device(m_drawnBar));
        dirty |= ToQRect(m_drawnBar);
    }
    painter.end();
    displayLock.unlock();

    if (!dirty.isEmpty()) {
        ++m_nFrames;
        if (m_presenter)
            m_presenter(dirty);
    }
    return true;
}

void CDisplaySurface::Overpainted(const QRect& device) {
    if (device.isEmpty())
        return;
    for (ShownPicture& shown : m_shown)
        if (!shown.picture.isNull() && shown.device.intersects(device))
            shown = {};
}

void CDisplaySurface::Shown(std::size_t cell, const QRect& device, const QImage& picture) {
    if (cell < m_shown.size() && !picture.isNull() && device.size() == picture.size())
        m_shown[cell] = {device, picture};
}

void CDisplaySurface::SetPresenter(std::function<void(const QRegion&)> presenter) {
    m_presenter = std::move(presenter);
}

void CDisplaySurface::SetInputNotifier(std::function<void()> notifier) {
    m_inputNotifier = std::move(notifier);
}

void CDisplaySurface::NotifyInput() {
    if (m_inputNotifier)
        m_inputNotifier();
}

void CDisplaySurface::ForgetView(const CDisplayView* view) {
    if (m_pPD == view)
        SetPD(nullptr);
}
