#include "CConfiguration.h"

#include <QApplication>

#include <gtest/gtest.h>

// Window tests run in a real X server (xvfb-run in the test list).
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    CConfiguration::SetPathOverride(QCoreApplication::applicationDirPath() +
                                    "/no-such-folder/Setting.ini");
    return RUN_ALL_TESTS();
}
