/*
 * Builds a top-level window that holds a text browser showing a local page, or a plain-text note
 * that names the missing path. The title is read from the browser after the content is set, so a
 * loaded page's own title wins over the fallback.
 */
#include "HelpWindow.h"

// Qt
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace tessaro {

HelpWindow::HelpWindow(const QString& page, const QString& title, const QString& missingText, QWidget* parent)
    : QWidget(parent, Qt::Window), page_(page)
{
    setObjectName(QStringLiteral("HelpWindow"));
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("HelpBrowser"));
    // Links to web pages go to the desktop's browser, if it has one.
    browser_->setOpenExternalLinks(true);
    if (QFileInfo(page).isFile())
        browser_->setSource(QUrl::fromLocalFile(page));
    else
        browser_->setPlainText(missingText.arg(page));
    const QString pageTitle = browser_->documentTitle().trimmed();
    setWindowTitle(pageTitle.isEmpty() ? title : pageTitle);
    // The screen-reader name follows the final window title.
    browser_->setAccessibleName(windowTitle());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(browser_);
    resize(760, 620);
}

} // namespace tessaro
