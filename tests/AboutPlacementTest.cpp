/*
 * Checks two static helpers of the about box without showing it: the spot it takes on a monitor,
 * and the README it points to for a given program folder. The README tests build small folder
 * trees in a temporary directory.
 */
#include "CAboutDlg.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The monitor is given by its edges, left, top, right and bottom, not by a size.
struct PlacementCase {
    Rect monitor;
    int width;
    int height;
    QPoint expected;
};

TEST(AboutPlacement, LowerRightOfTheMonitorClearOfTheTaskBar) {
    // The box ends 5 pixels before the right edge and 100 above the bottom one: 1920 - 300 - 5 =
    // 1615 and 1080 - 200 - 100 = 780.
    const PlacementCase cases[] = {
        {{0, 0, 1920, 1080}, 300, 200, {1615, 780}},
        {{0, 0, 1280, 1024}, 285, 179, {990, 745}},
        // A first monitor that does not start at the origin keeps the box on it.
        {{-1280, 0, 0, 1024}, 300, 200, {-305, 724}},
        {{1920, 120, 3200, 1144}, 400, 250, {2795, 794}},
    };
    for (const PlacementCase& c : cases) {
        const QPoint at = CAboutDlg::PlaceAt(c.monitor, c.width, c.height);
        EXPECT_EQ(at, c.expected) << c.monitor.left << "," << c.monitor.top << " " << c.width << "x"
                                  << c.height << " -> " << at.x() << "," << at.y();
    }
}

// Returns void because ASSERT_TRUE needs that; a failure ends this function but not the test that
// called it.
void Touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# Tavero\n");
}

TEST(AboutDocumentation, ReadmeBesideTheProgramThenInTheFolderAbove) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkpath("build"));
    const QString program = root.filePath("build");

    // Neither exists: the place an installation would put it.
    EXPECT_EQ(CAboutDlg::DocumentationPath(program), root.filePath("build/README.md"));

    // The upper file comes first, to show the fallback alone; the nearer one, added next, must
    // then win over it.
    Touch(root.filePath("README.md"));
    EXPECT_EQ(CAboutDlg::DocumentationPath(program), root.filePath("README.md"));

    Touch(root.filePath("build/README.md"));
    EXPECT_EQ(CAboutDlg::DocumentationPath(program), root.filePath("build/README.md"));
}

TEST(AboutDocumentation, InstalledReadmeUnderShareDoc) {
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("usr/bin"));
    ASSERT_TRUE(QDir(root.path()).mkpath("usr/share/doc/tavero"));
    Touch(root.filePath("usr/share/doc/tavero/README.md"));
    EXPECT_EQ(CAboutDlg::DocumentationPath(root.filePath("usr/bin")),
              root.filePath("usr/share/doc/tavero/README.md"));
}

} // namespace
