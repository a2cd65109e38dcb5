#include "CConfiguration.h"
#include "CPDDlg.h"
#include "CPDProperties.h"
#include "CPDStatic.h"
#include "CViewerHub.h"
#include "CWindowCapture.h"
#include "GuiWait.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

namespace {

double Share(const QImage& image, const QRect& area, const QColor& color) {
    int hits = 0, all = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); y += 3)
        for (int x = r.left(); x <= r.right(); x += 3, ++all)
            hits += image.pixelColor(x, y) == color;
    return all ? double(hits) / all : 0.0;
}

// The customer window, running, with the live view's capture attached as the
// program attaches it.
class WindowCapture : public ::testing::Test {
protected:
    void Start(const std::function<void(CPDProperties&)>& settings) {
        ASSERT_TRUE(m_dir.isValid());
        m_previous = CConfiguration::GetPathOverride();
        CConfiguration::SetPathOverride(m_dir.filePath("Setting.ini"));
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        CPDProperties props;
        props.SetPort(probe.serverPort());
        probe.close();
        props.SetFontColor(0x0000FFFF); // yellow
        props.SetFooterMode(0);
        settings(props);
        ASSERT_TRUE(props.Save());
        m_window = std::make_unique<CPDDlg>();
        m_window->Start();
        ASSERT_TRUE(WaitFor([&] { return m_window->isVisible(); }));
        CPDDlg* window = m_window.get();
        m_capture = std::make_unique<CWindowCapture>(*window, m_hub);
        m_capture->SetDisplay(window->GetDisplay());
        m_capture->SetCover([window]() -> QWidget* {
            QWidget* view = window->GetSaverBrowser().GetWindow();
            return window->IsSaverShowing() && view ? view->parentWidget() : nullptr;
        });
        window->GetDisplay()->SetOnPresented(
            [this](const QRegion& dirty) { m_capture->DisplayPresented(dirty); });
    }
    void TearDown() override {
        if (m_window)
            m_window->GetDisplay()->SetOnPresented(nullptr);
        m_capture.reset();
        m_window.reset();
        CConfiguration::SetPathOverride(m_previous);
    }
    void Send(const char* text) {
        m_window->OnBytesReceived(reinterpret_cast<const std::uint8_t*>(text),
                                  static_cast<int>(std::strlen(text)));
    }
    QString Page(const char* name, const char* color) {
        const QString path = m_dir.filePath(name);
        QFile html(path);
        EXPECT_TRUE(html.open(QIODevice::WriteOnly));
        html.write(QByteArray("<html><body style='margin:0;background:") + color +
                   "'><h1>SALE</h1></body></html>");
        return path;
    }
    // The window as the screen shows it.
    QImage Screen() const {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, m_window->x(), m_window->y(), m_window->width(), m_window->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    void Save(const QString& name) const {
        m_hub.Latest().save(QCoreApplication::applicationDirPath() + "/" + name);
    }

    QTemporaryDir m_dir;
    QString m_previous;
    CViewerHub m_hub;
    std::unique_ptr<CPDDlg> m_window;
    std::unique_ptr<CWindowCapture> m_capture;
};

} // namespace

TEST_F(WindowCapture, FollowsTheWindowExactlyAndTheDisplayWithoutThePoll) {
    Start([](CPDProperties& p) { p.SetFooterMode(1); }); // the clock
    m_capture->SetActive(true);
    const QImage first = m_hub.Latest();
    ASSERT_EQ(first.size(), m_window->size());
    EXPECT_TRUE(WaitFor([&] {
        return m_hub.Latest() == m_window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }));
    // Only the display's own presents can bring this in.
    m_capture->SetPollInterval(3600 * 1000);
    const qint64 before = m_capture->Captures();
    const QRect display(m_window->GetDisplay()->mapTo(m_window.get(), QPoint(0, 0)),
                        m_window->GetDisplay()->size());
    const QImage banner = m_hub.Latest().copy(display);
    Send("HELLO");
    ASSERT_TRUE(WaitFor([&] { return m_hub.Latest().copy(display) != banner; }));
    EXPECT_GT(m_capture->Captures(), before);
    EXPECT_TRUE(WaitFor([&] {
        return m_hub.Latest().copy(display) ==
               m_window->grab(display).toImage().convertToFormat(QImage::Format_RGB32);
    }));
    EXPECT_GT(Share(m_hub.Latest(), display, QColor(255, 255, 0)), 0.0);
    Save("capture-display.png");

    EXPECT_EQ(m_capture->Snapshot(), m_hub.Latest());
    m_capture->SetActive(false);
    EXPECT_EQ(m_hub.Latest().size(), m_window->size()); // the hub keeps the last
    // Off, a snapshot is rendered afresh, as the window shows it.
    EXPECT_TRUE(WaitFor([&] {
        return m_capture->Snapshot() ==
               m_window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }));
}

// A footer page is drawn by the web engine; what the capture gets is what
// the screen shows.
TEST_F(WindowCapture, TheFooterPageComesOut) {
    const QString page = Page("footer.html", "#ff00ff");
    Start([&](CPDProperties& p) {
        p.SetFooterMode(3);
        p.SetFooterSource(page);
    });
    const QColor magenta(255, 0, 255);
    m_capture->SetActive(true);
    const QImage* latest = &m_hub.Latest();
    ASSERT_TRUE(WaitFor(
        [&] { return Share(Screen(), QRect(QPoint(), m_window->size()), magenta) > 0.05; }, 30000))
        << "the footer page never showed on the screen";
    EXPECT_TRUE(WaitFor([&] {
        return Share(*latest, QRect(QPoint(), m_window->size()), magenta) > 0.05;
    })) << "the footer page is on the screen but not in the capture";
    // Pixel for pixel what the screen shows, once both have settled.
    EXPECT_TRUE(WaitFor([&] { return *latest == Screen(); }));
    Save("capture-footer.png");
}

TEST_F(WindowCapture, TheScreenSaverComesOutWhileItCoversTheWindow) {
    const QString page = Page("saver.html", "#00ff00");
    Start([&](CPDProperties& p) {
        p.SetSaverEnabled(true);
        p.SetSaverSeconds(1);
        p.SetSaverFile(page);
    });
    m_capture->SetActive(true);
    const QColor green(0, 255, 0);
    ASSERT_TRUE(WaitFor([&] { return m_window->IsSaverShowing(); }, 30000));
    EXPECT_TRUE(
        WaitFor([&] { return Share(m_hub.Latest(), m_hub.Latest().rect(), green) > 0.5; }, 30000))
        << "the saver's page never came out in the capture";
    Save("capture-saver.png");
    Send("\x1F"); // input ends the saver
    EXPECT_TRUE(WaitFor([&] {
        return !m_window->IsSaverShowing() &&
               Share(m_hub.Latest(), m_hub.Latest().rect(), green) == 0.0;
    }));
}
