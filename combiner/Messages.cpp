/*
 * Shows each message as a modal, icon-less box with one OK button, parented to the active window.
 */
#include "Messages.h"

// Qt
#include <QApplication>
#include <QMessageBox>

namespace tessaro {

void QtMessages::show(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

} // namespace tessaro
