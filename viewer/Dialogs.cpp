/*
 * Implements the real message boxes and file dialogs on QMessageBox and QFileDialog. Both run
 * modally through exec() and block until the user dismisses them. runFileDialog does the work for
 * both file choices: in open mode the user must pick an existing file, while in save mode any name
 * is accepted.
 */
#include "FileChooser.h"
#include "Messages.h"

#include <QFileDialog>
#include <QMessageBox>

namespace tessaro {

namespace {

void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    // The box has a single OK button, so its result is not needed.
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

QString runFileDialog(QWidget* parent, QFileDialog::AcceptMode mode, const QString& filter, const QString& suffix)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(mode);
    // Ties the file mode to the accept mode, so the open dialog never returns a name that does not
    // exist.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(suffix);
    // Replacing an existing bitmap needs no question.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Cancelling, or accepting with nothing selected, returns an empty QString, which callers read
    // as cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace

void MessageBoxes::show(const QString& title, const QString& text)
{
    showBox(parent_, QMessageBox::NoIcon, title, text);
}

void MessageBoxes::error(const QString& title, const QString& text)
{
    showBox(parent_, QMessageBox::Critical, title, text);
}

QString FileDialogs::projectToOpen(QWidget* parent)
{
    return runFileDialog(parent, QFileDialog::AcceptOpen, QStringLiteral("Satellite Project File (*.tqp)"),
                         QStringLiteral("tqp"));
}

QString FileDialogs::bitmapToSave(QWidget* parent)
{
    return runFileDialog(parent, QFileDialog::AcceptSave, QStringLiteral("bmp (*.bmp)"), QStringLiteral("bmp"));
}

} // namespace tessaro
