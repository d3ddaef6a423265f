#pragma once

// Qt
#include <QWidget>

class QTextBrowser;

namespace tessaro {

// The manual in a window of the program's own, for a desktop that has no
// program to open it with: our help page is simple HTML, which Qt's text
// browser shows well enough. GUI thread only.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // `manual`: the path of the help page; a missing page is said in the
    // window rather than left blank.
    explicit HelpWindow(const QString& manual, QWidget* parent = nullptr);

    QTextBrowser* browser() const { return browser_; }

private:
    QTextBrowser* browser_;
};

} // namespace tessaro
