#include "CAutostart.h"

#include <gtest/gtest.h>

namespace {

TEST(AutostartEntry, ExecArgumentsAreQuotedAsDesktopEntriesAsk) {
    struct Case {
        const char* argument;
        const char* written;
    };
    const Case cases[] = {
        {"/usr/bin/tavero", "/usr/bin/tavero"},
        {"/opt/my till/tavero", "\"/opt/my till/tavero\""},
        {"/tmp/100%.ini", "/tmp/100%%.ini"},
        {"/tmp/a\"b", "\"/tmp/a\\\\\"b\""},
        {"/tmp/$HOME`x`", "\"/tmp/\\\\$HOME\\\\`x\\\\`\""},
        {"/tmp/back\\slash", "\"/tmp/back\\\\\\\\slash\""},
        {"", "\"\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAutostart::ExecArgument(c.argument), QString(c.written)) << c.argument;
}

TEST(AutostartEntry, StartsTheProgramWithItsSettingsFile) {
    const QString text = CAutostart::EntryText("/usr/bin/tavero", "/srv/shop/Setting.ini");
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\nType=Application\nName=Tavero\n"));
    EXPECT_TRUE(text.contains("\nExec=/usr/bin/tavero --settings /srv/shop/Setting.ini\n"));
    EXPECT_TRUE(CAutostart::EntryText("/usr/bin/tavero", "").contains("\nExec=/usr/bin/tavero\n"));
}

} // namespace
