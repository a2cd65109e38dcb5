// The locks of one user, and the private folder they live in.

#include "CInputPath.h"
#include "CRuntimeFolder.h"
#include "CSingleInstance.h"
#include "CVirtualPort.h"
#include "RuntimeFolderOverride.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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

// Whether a copy runs is told by looking, never by taking the lock: a
// file a crashed copy left behind holds nobody.
TEST(UserLock, HeldTellsWhetherAProcessHoldsTheLockWithoutTakingIt) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const RuntimeFolderOverride folder(runtime.path());
    EXPECT_FALSE(CSingleInstance::IsHeld(CSingleInstance::kProgram));
    {
        const CSingleInstance holder(CSingleInstance::kProgram);
        ASSERT_TRUE(holder.IsFirst());
        EXPECT_TRUE(CSingleInstance::IsHeld(CSingleInstance::kProgram));
        EXPECT_FALSE(CSingleInstance::IsHeld(QStringLiteral("tavero-port-x")));
        // Looking took nothing: the holder still holds it alone.
        EXPECT_TRUE(CSingleInstance::IsHeld(CSingleInstance::kProgram));
        EXPECT_FALSE(CSingleInstance(CSingleInstance::kProgram).IsFirst());
    }
    EXPECT_FALSE(CSingleInstance::IsHeld(CSingleInstance::kProgram));
    QFile left(runtime.filePath(CSingleInstance::kProgram + ".lock"));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();
    EXPECT_FALSE(CSingleInstance::IsHeld(CSingleInstance::kProgram));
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

// Runs check in a child of its own with an empty /tmp and /run, so the
// fallback folder /tmp/tavero-UID is this test's alone; the child's exit code
// is check's result, or kNoNamespace.
constexpr int kNoNamespace = 77;
int WithOwnTmp(const std::function<int()>& check) {
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0 ||
            ::mount("tmpfs", "/run", "tmpfs", 0, "mode=755") != 0)
            ::_exit(kNoNamespace);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::_exit(check());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Naming the fallback folder, as the options' help does, makes nothing; a
// lock makes it.
TEST(UserLock, FallbackFolderIsMadeOnlyWhenALockNeedsIt) {
    const int result = WithOwnTmp([] {
        const QString own = QStringLiteral("/tmp/tavero-%1").arg(::getuid());
        int failed = 0;
        if (CRuntimeFolder::SuggestedVirtualPort() != own + "/tavero-display")
            failed |= 1;
        if (QFileInfo::exists(own))
            failed |= 2;
        const CSingleInstance lock(CSingleInstance::kProgram);
        struct stat info {};
        if (!lock.IsFirst() || !lock.Problem().isEmpty() ||
            ::lstat(QFile::encodeName(own).constData(), &info) != 0 ||
            (info.st_mode & 07777) != 0700)
            failed |= 4;
        return failed;
    });
    if (result == kNoNamespace)
        GTEST_SKIP() << "needs a mount namespace of its own";
    EXPECT_EQ(result, 0);
}

// With no private folder there is no lock to tell a live port from a left-over
// link, so a link already at the path is left to whoever may serve it.
TEST(UserLock, WithoutAPrivateFolderAPortNeverTakesOverALinkAtItsPath) {
    const int result = WithOwnTmp([] {
        const QString own = QStringLiteral("/tmp/tavero-%1").arg(::getuid());
        // Another user's doing: no private folder can be had.
        if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 ||
            ::chmod(QFile::encodeName(own).constData(), 0777) != 0 ||
            ::mkdir("/tmp/till", 0700) != 0)
            return 100;
        const QString link = QStringLiteral("/tmp/till/pole");
        CInputPath path;
        CVirtualPort first(path);
        int failed = 0;
        if (!first.Open(link))
            return 101;
        if (!first.Problem().contains("cannot tell whether another process serves " + link) ||
            !first.Problem().contains(own + " may be written by other users"))
            failed |= 1;
        CInputPath otherPath;
        CVirtualPort second(otherPath);
        if (second.Open(link))
            failed |= 2;
        if (!second.Problem().contains(link + " is a link to " + first.DevicePath()))
            failed |= 4;
        if (QFileInfo(link).symLinkTarget() != first.DevicePath())
            failed |= 8;
        return failed;
    });
    if (result == kNoNamespace)
        GTEST_SKIP() << "needs a mount namespace of its own";
    EXPECT_EQ(result, 0);
}

} // namespace
