#pragma once

#include <QString>
#include <QUrl>

class QWidget;

namespace tessaro {

class HelpWindow;
class Messages;

// The desktop's "open" action: starting the companion programs and opening
// the help file and web pages.
class Shell {
public:
    virtual ~Shell() = default;

    // Starts the program at `path` on its own, with no arguments.
    virtual void startProgram(const QString& path) = 0;
    // True when the desktop names a program for web pages. Without one, a
    // launcher (xdg-open) still starts, then fails where the program cannot
    // see it, so it is not asked at all.
    virtual bool knowsWebBrowser() = 0;
    // Hands the address to the desktop (web browser, HTML viewer). False when
    // the desktop has no program to hand it to (no xdg-open), so that the
    // caller can offer another way; a program that starts and then fails is
    // not seen here.
    virtual bool openUrl(const QUrl& url) = 0;
};

class QtShell : public Shell {
public:
    void startProgram(const QString& path) override;
    // The browser named by $BROWSER, or the desktop's default program for
    // text/html as `xdg-mime query default text/html` names it.
    bool knowsWebBrowser() override;
    bool openUrl(const QUrl& url) override;
};

// The address to open for the vendor site address. A web site answers its
// bare address with its start page; the bundled site is a local folder, which
// a browser would only list, so its "index.html" is opened instead.
QUrl SiteUrl(const QString& siteAddress);

// How a page opened in a window of the program's own is shown.
struct OwnPageWindow {
    QString title;       // the window's title when the page names none
    QString missingText; // shown instead of a page that is not there; %1 is its path
};

// The window of the support page (Technical Support, the about box's link)
// when the program shows it itself.
OwnPageWindow SupportPageWindow();

// Opens a page: through the desktop when it knows a web browser; otherwise,
// or when the desktop cannot, a local page in a window of the program's own
// (one per page, a child of `owner`, shown again when asked again) and any
// other address in one box titled "Tessaro" that shows the address, so that
// the user can open it by hand. GUI thread only.
void OpenPage(Shell& shell, Messages& messages, const QUrl& url, QWidget* owner, const OwnPageWindow& window);

// The window of the program's own that shows the local page `url`, or null.
HelpWindow* OwnWindowOfPage(const QWidget* owner, const QUrl& url);

// The text of that box.
QString NoBrowserText(const QUrl& url);

} // namespace tessaro
