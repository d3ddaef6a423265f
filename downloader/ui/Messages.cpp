#include "Messages.h"

#include <QMessageBox>

namespace tessaro {

namespace {

void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    // Texts may quote file names or user input; never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void QtMessages::show(const QString& title, const QString& text)
{
    showBox(parent_, QMessageBox::NoIcon, title, text);
}

void QtMessages::warning(const QString& text)
{
    showBox(parent_, QMessageBox::Warning, QStringLiteral("Warning"), text);
}

} // namespace tessaro
