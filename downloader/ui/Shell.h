#pragma once

#include <QString>
#include <QUrl>

namespace tessaro {

class Messages;

// The desktop's "open" action: starting the companion programs and opening
// the help file and web pages.
class Shell {
public:
    virtual ~Shell() = default;

    // Starts the program at `path` on its own, with no arguments.
    virtual void startProgram(const QString& path) = 0;
    // Hands the address to the desktop (web browser, HTML viewer). False when
    // the desktop has no program to hand it to (no xdg-open, no browser), so
    // that the caller can offer another way; a program that starts and then
    // fails is not seen here.
    virtual bool openUrl(const QUrl& url) = 0;
};

class QtShell : public Shell {
public:
    void startProgram(const QString& path) override;
    bool openUrl(const QUrl& url) override;
};

// The address to open for the vendor site address. A web site answers its
// bare address with its start page; the bundled site is a local folder, which
// a browser would only list, so its "index.html" is opened instead.
QUrl SiteUrl(const QString& siteAddress);

// Opens a web address; when the desktop cannot, one box titled "Tessaro"
// shows the address instead, so that the user can open it by hand.
void OpenWebAddress(Shell& shell, Messages& messages, const QUrl& url);

// The text of that box.
QString NoBrowserText(const QUrl& url);

} // namespace tessaro
