#include "Shell.h"

// Local
#include "Messages.h"

// Qt
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>

namespace tessaro {

void QtShell::startProgram(const QString& path)
{
    QProcess::startDetached(path, {});
}

bool QtShell::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

QUrl SiteUrl(const QString& siteAddress)
{
    QUrl url(siteAddress);
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir()) {
        QString path = url.path();
        if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
        url.setPath(path + QStringLiteral("index.html"));
    }
    return url;
}

QString NoBrowserText(const QUrl& url)
{
    return QStringLiteral("No web browser could be started to open this address; open it by hand:\n\n%1")
        .arg(url.toString());
}

void OpenWebAddress(Shell& shell, Messages& messages, const QUrl& url)
{
    if (!shell.openUrl(url)) messages.show(QStringLiteral("Tessaro"), NoBrowserText(url));
}

} // namespace tessaro
