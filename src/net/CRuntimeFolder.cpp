#include "CRuntimeFolder.h"

#include <QDir>
#include <QFile>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A group that holds this user alone: the user's own group, as Debian makes
// one for each user.
bool IsPrivateGroup(gid_t gid) {
    if (gid != ::getgid())
        return false;
    std::array<char, 16384> buffer;
    passwd user{};
    passwd* foundUser = nullptr;
    group entry{};
    group* foundGroup = nullptr;
    if (::getpwuid_r(::getuid(), &user, buffer.data(), buffer.size() / 2, &foundUser) != 0 ||
        !foundUser ||
        ::getgrgid_r(gid, &entry, buffer.data() + buffer.size() / 2, buffer.size() / 2,
                     &foundGroup) != 0 ||
        !foundGroup)
        return false;
    if (std::strcmp(foundGroup->gr_name, foundUser->pw_name) != 0)
        return false;
    for (char** member = foundGroup->gr_mem; member && *member; ++member)
        if (std::strcmp(*member, foundUser->pw_name) != 0)
            return false;
    return true;
}

bool OthersMayWrite(const struct stat& info) {
    if (info.st_uid != ::getuid() && info.st_uid != 0)
        return true;
    if (info.st_mode & S_IWOTH)
        return true;
    return (info.st_mode & S_IWGRP) && !IsPrivateGroup(info.st_gid);
}

// A folder of this user, itself and not through a link, that no one else
// may write to.
std::optional<QString> Unsuitable(const QString& folder) {
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return QStringLiteral("%1 cannot be used (%2)")
            .arg(folder, QString::fromLocal8Bit(std::strerror(errno)).toLower());
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a folder").arg(folder);
    if (info.st_uid != ::getuid())
        return QStringLiteral("%1 belongs to another user").arg(folder);
    if (OthersMayWrite(info))
        return QStringLiteral("%1 may be written by other users").arg(folder);
    return std::nullopt;
}

} // namespace

QString CRuntimeFolder::Path(QString* problem, Create create) {
    const QByteArray given = qgetenv("XDG_RUNTIME_DIR");
    if (!given.isEmpty() && given.startsWith('/') && !Unsuitable(QFile::decodeName(given)))
        return QFile::decodeName(given);
    const QString uid = QString::number(::getuid());
    const QString session = QStringLiteral("/run/user/") + uid;
    if (!Unsuitable(session))
        return session;
    const QString own = QStringLiteral("/tmp/tavero-") + uid;
    if (create == Create::No) {
        // Named only: it is made, and checked, when a lock needs it.
        struct stat info {};
        if (::lstat(QFile::encodeName(own).constData(), &info) != 0 && errno == ENOENT)
            return own;
    } else {
        ::mkdir(QFile::encodeName(own).constData(), S_IRWXU);
    }
    const std::optional<QString> why = Unsuitable(own);
    if (!why)
        return own;
    if (problem)
        *problem = QStringLiteral("no private folder for the program's locks: %1").arg(*why);
    return QString();
}

QString CRuntimeFolder::SuggestedVirtualPort() {
    QString folder = Path(nullptr, Create::No);
    // The home folder is the user's own too, and outlives a run; better
    // than a folder another user made in the name of this one.
    if (folder.isEmpty())
        folder = QDir::homePath();
    return folder + QStringLiteral("/tavero-display");
}

CRuntimeFolder::Writers CRuntimeFolder::WhoMayWrite(int folder) {
    Writers writers;
    struct stat info {};
    if (::fstat(folder, &info) != 0 || !S_ISDIR(info.st_mode))
        return writers;
    writers.looked = true;
    writers.othersMayWrite = OthersMayWrite(info);
    writers.sticky = (info.st_mode & S_ISVTX) != 0;
    return writers;
}
