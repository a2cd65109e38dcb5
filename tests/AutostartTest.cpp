/*
 * Checks the desktop entry that starts the program at login, and the private folder that holds the
 * dialogs' history. The tests that write files first point XDG_CONFIG_HOME at a temporary
 * directory, so the account's own configuration is left alone. That has to happen before the first
 * call into the code under test, and the variable is set again at the end.
 */
#include "CAutostart.h"
#include "DialogHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(AutostartEntry, ExecArgumentsAreQuotedAsDesktopEntriesAsk) {
    struct Case {
        const char* argument;
        const char* written;
    };
    // Two layers of escaping meet here. Inside quotes a quote, backtick, dollar or backslash gets
    // a backslash, and then each backslash is doubled because the value is itself an escaped
    // string. So one backslash in a path becomes two, then four, and a quote ends up behind two. A
    // percent sign starts a field code in Exec and is doubled, which needs no quotes. An empty
    // argument must be written as a pair of quotes or it would vanish.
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
    // The line breaks at both ends make this match the complete line, so a stray argument after
    // the path would fail.
    EXPECT_TRUE(text.contains("\nExec=/usr/bin/tavero --settings /srv/shop/Setting.ini\n"));
    EXPECT_TRUE(CAutostart::EntryText("/usr/bin/tavero", "").contains("\nExec=/usr/bin/tavero\n"));
}

// Turning autostart off removes the folder only when Tavero made it and
// nothing else has been put in it since.
TEST(AutostartEntry, OffRemovesOnlyAnEmptyFolderThatTaveroMade) {
    struct Case {
        const char* name;
        bool folderBefore;
        bool otherFile;
        bool folderAfter;
    };
    // The folder may go only in the first case; in the other two something would be lost that
    // Tavero did not make.
    const Case cases[] = {
        {"made by Tavero", false, false, false},
        {"made by Tavero, another entry added", false, true, true},
        {"there before", true, false, true},
    };
    for (const Case& c : cases) {
        QTemporaryDir home;
        const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        const QString folder = home.filePath("autostart");
        if (c.folderBefore) {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        // This call finds the folder as the case left it, while the second one below finds it
        // there in each case. If the second recorded that anew, the first case would end with the
        // folder kept.
        ASSERT_TRUE(CAutostart::Set(true, "/usr/bin/tavero", ""));
        EXPECT_TRUE(CAutostart::IsEnabled()) << c.name;
        // Set again, as every OK of the dialog does: the entry remembers.
        ASSERT_TRUE(CAutostart::Set(true, "/usr/bin/tavero", ""));
        if (c.otherFile) {
            QFile other(folder + "/other.desktop");
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        }
        EXPECT_TRUE(CAutostart::Set(false, "/usr/bin/tavero", "")) << c.name;
        EXPECT_FALSE(CAutostart::IsEnabled()) << c.name;
        EXPECT_EQ(QFileInfo::exists(folder), c.folderAfter) << c.name;
        qputenv("XDG_CONFIG_HOME", previous);
    }
}

// The dialogs write their history as the toolkit's user settings; the
// account's shared file is never touched, and the run's own goes with it.
TEST(DialogHistoryFile, DialogsWriteOnlyToTheRunsPrivateFolder) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const bool had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString folder = DialogHistory::KeepPrivate();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    {
        // As the file and colour dialogs open it.
        QSettings history(QSettings::UserScope, QStringLiteral("QtProject"));
        history.setValue("FileDialog/history", QStringList{"/srv/shop"});
        // Writes to disk now, so that the status below covers the writing and the file can be
        // looked for.
        history.sync();
        EXPECT_EQ(history.status(), QSettings::NoError);
        EXPECT_TRUE(history.fileName().startsWith(folder + "/"))
            << history.fileName().toStdString();
        EXPECT_TRUE(QFile::exists(history.fileName()));
    }
    // The settings went to the private folder, so the directory that XDG_CONFIG_HOME named before
    // KeepPrivate has stayed empty.
    EXPECT_TRUE(QDir(config.path()).isEmpty());
    // The QSettings object is already gone here; its destructor writes pending changes and must
    // not run after the folder is removed.
    DialogHistory::Forget();
    EXPECT_FALSE(QFileInfo::exists(folder));
    // An unset variable and an empty one are told apart, so the tests that follow see the
    // environment as it was.
    if (had)
        qputenv("XDG_CONFIG_HOME", before);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

} // namespace
