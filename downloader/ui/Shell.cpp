/*
 * Implements the Shell actions with Qt, and on top of any Shell decides how a page is opened.
 * OpenPage first tries the desktop, which QtShell checks through $BROWSER or xdg-mime before
 * handing the address to QDesktopServices. Failing that, a remote address goes into a message box,
 * and a local page goes into a HelpWindow child of the owner that is reused when its page path
 * matches.
 */
#include "Shell.h"

// Local
#include "HelpWindow.h"
#include "Messages.h"

// Qt
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace tessaro {

void QtShell::startProgram(const QString& path)
{
    // The program is started detached, so this process does not wait for it or track its exit.
    QProcess::startDetached(path, {});
}

bool QtShell::knowsWebBrowser()
{
    // xdg-open tries $BROWSER before anything else.
    if (!qEnvironmentVariableIsEmpty("BROWSER")) return true;
    const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (query.isEmpty()) return false;
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(query, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/html")});
    // A shell script that reads a few small files; a hung one counts as none.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    // A browser counts only when xdg-mime exits normally with code 0 and prints a non-blank
    // answer.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
           !process.readAllStandardOutput().trimmed().isEmpty();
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

OwnPageWindow SupportPageWindow()
{
    return {QStringLiteral("Technical Support"), QStringLiteral("The page was not found: %1")};
}

HelpWindow* OwnWindowOfPage(const QWidget* owner, const QUrl& url)
{
    for (HelpWindow* window : owner->findChildren<HelpWindow*>(Qt::FindDirectChildrenOnly))
        if (window->page() == url.toLocalFile()) return window;
    return nullptr;
}

void OpenPage(Shell& shell, Messages& messages, const QUrl& url, QWidget* owner, const OwnPageWindow& window)
{
    // openUrl is never called when no browser is known, so a launcher never gets to fail where the
    // program cannot see it.
    if (shell.knowsWebBrowser() && shell.openUrl(url)) return;
    if (!url.isLocalFile()) {
        messages.show(QStringLiteral("Tessaro"), NoBrowserText(url));
        return;
    }
    HelpWindow* shown = OwnWindowOfPage(owner, url);
    // OwnWindowOfPage compares page() with the same local path stored here, so asking again for
    // one page reuses its window.
    if (!shown) shown = new HelpWindow(url.toLocalFile(), window.title, window.missingText, owner);
    shown->show();
    shown->raise();
    shown->activateWindow();
}

} // namespace tessaro
