#include "CConfiguration.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>

// Fonts and images need a GUI application; the offscreen platform gives one
// without a display.
int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    // Display models load their settings when built; keep a stray Setting.ini
    // beside the test binary from changing what the tests see.
    CConfiguration::SetPathOverride(QCoreApplication::applicationDirPath() +
                                    "/no-such-folder/Setting.ini");
    return RUN_ALL_TESTS();
}
