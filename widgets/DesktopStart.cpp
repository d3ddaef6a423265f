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
#include <cstdio>

namespace tessaro {

namespace {

// The user's name as Qt spells the default runtime folder.
QString userName()
{
    if (const passwd* user = ::getpwuid(::geteuid())) return QString::fromLocal8Bit(user->pw_name);
    return QString::number(::geteuid());
}

// Qt's default output, less the notes of a normal start. A plain function:
// Qt keeps one handler for the process, and this one needs no state.
void QuietStartMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (IsQuietStartNote(message)) return;
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

bool IsQuietStartNote(const QString& message)
{
    // The web engine as root, started without its sandbox on purpose.
    if (message == QLatin1String("Sandboxing disabled by user.")) return true;
    // XDG_RUNTIME_DIR of another user (a root shell opened with su), or one
    // open to others: Qt works on and only says so.
    return message.startsWith(QLatin1String("QStandardPaths: ")) &&
           (message.contains(QLatin1String("runtime directory")) || message.contains(QLatin1String("XDG_RUNTIME_DIR")));
}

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

void PrepareDesktopStart(const QString& desktopFileName, bool verbose)
{
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString folder = QDir::tempPath() + QStringLiteral("/runtime-") + userName();
        if (PrivateRuntimeFolder(folder)) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    }
    if (!verbose) {
        QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
        qInstallMessageHandler(QuietStartMessages);
    }
    QGuiApplication::setDesktopFileName(desktopFileName);
}

} // namespace tessaro
