#pragma once

#include <QString>
#include <QUrl>

namespace tessaro {

// The desktop's "open" action: starting the companion programs and opening
// the help file and web pages. Nothing is reported when it fails.
class Shell {
public:
    virtual ~Shell() = default;

    // Starts the program at `path` on its own, with no arguments.
    virtual void startProgram(const QString& path) = 0;
    // Hands the address to the desktop (web browser, HTML viewer).
    virtual void openUrl(const QUrl& url) = 0;
};

class QtShell : public Shell {
public:
    void startProgram(const QString& path) override;
    void openUrl(const QUrl& url) override;
};

// The address to open for the vendor site address. A web site answers its
// bare address with its start page; the bundled site is a local folder, which
// a browser would only list, so its "index.html" is opened instead.
QUrl SiteUrl(const QString& siteAddress);

} // namespace tessaro
