#pragma once

// Qt
#include <QWidget>

class QTextBrowser;

namespace tessaro {

// A local page (the manual, the bundled support page) in a window of the
// program's own, for a desktop that has no web browser: our pages are simple
// HTML, which Qt's text browser shows well enough. GUI thread only.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // `page`: the path of the page. The window is titled with the page's own
    // title, or `title` when it has none; a missing page is said in the
    // window with `missingText` (%1: the path) rather than left blank.
    HelpWindow(const QString& page, const QString& title, const QString& missingText, QWidget* parent = nullptr);

    const QString& page() const { return page_; }
    QTextBrowser* browser() const { return browser_; }

private:
    QString page_;
    QTextBrowser* browser_;
};

} // namespace tessaro
