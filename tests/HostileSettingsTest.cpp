// Values a settings file may hold that once hung or blanked the display; the
// whole program is run with each of them by tests/load/hostile-settings.sh.

#include "CPDDlg.h"
#include "CWebBrowser2.h"
#include "EmulationFactory.h"
#include "SpecialFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(HostileSettings, CommandSetsOutsideZeroToThreeAreTheNativeSet) {
    const struct {
        int stored, effective;
    } cases[] = {{0, 0}, {1, 1},  {2, 2},       {3, 3},      {-1, 0},
                 {4, 0}, {99, 0}, {INT_MIN, 0}, {INT_MAX, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(EffectiveCommandSet(c.stored), c.effective) << c.stored;
}

TEST(HostileSettings, PointerDelayIsCappedAtTheLongestTimerInterval) {
    const struct {
        int seconds, ms;
    } cases[] = {
        {INT_MIN, 0},
        {-1, 0},
        {0, 0},
        {1, 1000},
        {16959, 16959000},
        {2147483, 2147483000},
        {2147484, INT_MAX},
        {INT_MAX, INT_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CPDDlg::PointerDelayMs(c.seconds), c.ms) << c.seconds;
}

// Addresses and local paths keep working; only a local path that is there but
// is no regular file is refused, whichever way it is written.
TEST(HostileSettings, WebViewIsHandedNoPathThatIsThereButNoRegularFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString page = dir.filePath("page.html");
    {
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<p>SALE</p>");
    }
    const QString folder = dir.filePath("folder");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString fifo = dir.filePath("pipe.html");
    ASSERT_TRUE(MakeFifo(fifo));
    const QString socket = dir.filePath("socket.html");
    ASSERT_TRUE(MakeSocketFile(socket));
    const QString linkToFifo = dir.filePath("link.html");
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));
    // A bare name is a web host to the view, even with a folder of that name
    // in the working folder.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));

    const struct {
        QString address;
        bool showable;
    } cases[] = {
        {"", true},
        {"about:blank", true},
        {"http://shop.example/saver.html", true},
        {"https://shop.example/", true},
        {page, true},
        {QUrl::fromLocalFile(page).toString(), true},
        {"page.html", true},
        {dir.filePath("missing.html"), true}, // the view's own error page, as before
        {folder, false},
        {folder + "/", false},
        {QUrl::fromLocalFile(folder).toString(), false},
        {"folder", true},
        {fifo, false},
        {socket, false},
        {linkToFifo, false},
        {"/dev/zero", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CWebBrowser2::IsShowable(c.address), c.showable) << c.address.toStdString();
    QDir::setCurrent(previous);
}

} // namespace
