#include "Shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>

namespace tessaro {

void QtShell::startProgram(const QString& path)
{
    QProcess::startDetached(path, {});
}

void QtShell::openUrl(const QUrl& url)
{
    QDesktopServices::openUrl(url);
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

} // namespace tessaro
