// The locks of one user, and the private folder they live in.

#include "CRuntimeFolder.h"
#include "CSingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Points XDG_RUNTIME_DIR at a folder for the life of the object.
class RuntimeFolderOverride {
public:
    explicit RuntimeFolderOverride(const QString& folder)
        : m_had(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")),
          m_before(qgetenv("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    }
    ~RuntimeFolderOverride() {
        if (m_had)
            qputenv("XDG_RUNTIME_DIR", m_before);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

private:
    bool m_had;
    QByteArray m_before;
};

TEST(UserLock, OneHolderPerNameAndTheFileGoesWithIt) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const RuntimeFolderOverride folder(runtime.path());
    const QString file = runtime.filePath(CSingleInstance::kProgram + ".lock");
    {
        const CSingleInstance first(CSingleInstance::kProgram);
        ASSERT_TRUE(first.IsFirst()) << first.Problem().toStdString();
        EXPECT_TRUE(first.Problem().isEmpty());
        EXPECT_EQ(first.FilePath(), file);
        // Readable and writable by this user alone.
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        const CSingleInstance second(CSingleInstance::kProgram);
        EXPECT_FALSE(second.IsFirst());
        const CSingleInstance other(QStringLiteral("tavero-port-x"));
        EXPECT_TRUE(other.IsFirst());
    }
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(QDir(runtime.path()).isEmpty());
    const CSingleInstance again(CSingleInstance::kProgram);
    EXPECT_TRUE(again.IsFirst());
}

// A runtime folder that others may write to, or that is a link, is not
// taken; the next choice is, and the locks still work.
TEST(UserLock, RuntimeFolderThatOthersMayChangeIsPassedOver) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString open = base.filePath("open");
    ASSERT_TRUE(QDir().mkdir(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    const QString sticky = base.filePath("sticky");
    ASSERT_TRUE(QDir().mkdir(sticky));
    ASSERT_EQ(::chmod(QFile::encodeName(sticky).constData(), 01777), 0);
    const QString own = base.filePath("own");
    ASSERT_TRUE(QDir().mkdir(own));
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0700), 0);
    const QString link = base.filePath("link");
    ASSERT_TRUE(QFile::link(own, link));

    for (const QString& unsuitable : {open, sticky, link, base.filePath("missing")}) {
        const RuntimeFolderOverride folder(unsuitable);
        QString problem;
        const QString chosen = CRuntimeFolder::Path(&problem);
        EXPECT_NE(chosen, unsuitable);
        if (!chosen.isEmpty()) {
            const CSingleInstance lock(QStringLiteral("tavero-test-%1").arg(::getpid()));
            EXPECT_TRUE(lock.IsFirst());
            EXPECT_TRUE(lock.FilePath().startsWith(chosen + "/")) << lock.FilePath().toStdString();
        }
    }
    const RuntimeFolderOverride folder(own);
    EXPECT_EQ(CRuntimeFolder::Path(), own);
    EXPECT_EQ(CRuntimeFolder::SuggestedVirtualPort(), own + "/tavero-display");
}

} // namespace
