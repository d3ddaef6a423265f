#include "HelpWindow.h"

// Qt
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace tessaro {

HelpWindow::HelpWindow(const QString& manual, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Tessaro Help"));
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("HelpBrowser"));
    browser_->setAccessibleName(QStringLiteral("Tessaro Help"));
    // Links to web pages go to the desktop's browser, if it has one.
    browser_->setOpenExternalLinks(true);
    if (QFileInfo(manual).isFile())
        browser_->setSource(QUrl::fromLocalFile(manual));
    else
        browser_->setPlainText(QStringLiteral("The manual was not found: %1").arg(manual));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(browser_);
    resize(760, 620);
}

} // namespace tessaro
