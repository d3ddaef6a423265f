#include "DesktopStart.h"

// Qt
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>

// POSIX
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tessaro {

namespace {

// The user's name as Qt spells the default runtime folder.
QString userName()
{
    if (const passwd* user = ::getpwuid(::geteuid())) return QString::fromLocal8Bit(user->pw_name);
    return QString::number(::geteuid());
}

} // namespace

bool PrivateRuntimeFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return false;
    if ((status.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0) return false;
    return true;
}

void PrepareDesktopStart(const QString& desktopFileName)
{
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString folder = QDir::tempPath() + QStringLiteral("/runtime-") + userName();
        if (PrivateRuntimeFolder(folder)) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    }
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    QGuiApplication::setDesktopFileName(desktopFileName);
}

} // namespace tessaro
