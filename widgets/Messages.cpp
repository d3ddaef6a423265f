/*
 * Shows the real message boxes behind QtMessages. Every box is modal, built on the stack and run
 * with exec() over the window in parent_, and its text is read as plain text. The information box,
 * the warning and the error report share ShowBox with a single OK button. ask and confirm share
 * AskYesOrNo and differ only in which of Yes and No is the default.
 */
#include "Messages.h"

// Qt
#include <QCoreApplication>
#include <QMessageBox>

namespace tessaro {

namespace {

void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    // Texts may quote file names or user input; never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void QtMessages::show(const QString& title, const QString& text)
{
    ShowBox(parent_, QMessageBox::NoIcon, title, text);
}

void QtMessages::warning(const QString& text)
{
    ShowBox(parent_, QMessageBox::Warning, QStringLiteral("Warning"), text);
}

void QtMessages::reportError(const QString& text)
{
    // Only reportIcon_ decides between the critical icon and none; the title is the same in both
    // cases.
    ShowBox(parent_, reportIcon_ == ReportIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
            QCoreApplication::applicationName(), text);
}

namespace {

bool AskYesOrNo(QWidget* parent, const QString& title, const QString& text, QMessageBox::StandardButton byDefault)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(byDefault);
    box.setTextFormat(Qt::PlainText);
    // Any result other than Yes returns false, including a box that is closed without clicking a
    // button.
    return box.exec() == QMessageBox::Yes;
}

} // namespace

bool QtMessages::ask(const QString& title, const QString& text)
{
    return AskYesOrNo(parent_, title, text, QMessageBox::No);
}

bool QtMessages::confirm(const QString& title, const QString& text)
{
    return AskYesOrNo(parent_, title, text, QMessageBox::Yes);
}

} // namespace tessaro
