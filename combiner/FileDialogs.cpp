/*
 * Builds and runs the Qt open and save dialogs behind the FileDialogs interface, each giving back
 * one chosen path or nothing.
 */
#include "FileDialogs.h"

// Qt
#include <QFileDialog>

namespace tessaro {

namespace {

// Shared by both dialogs: a rejected dialog and an accepted one with no selection both count as a
// cancel, and only the first selected path is used.
std::optional<QString> run(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace

std::optional<QString> QtFileDialogs::chooseProjectFile(QWidget* parent)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // ExistingFile lets only a file that is already there be accepted.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Satellite Image Project (*.tqp)"));
    dialog.setDefaultSuffix(QStringLiteral("tqp"));
    return run(dialog);
}

std::optional<QString> QtFileDialogs::chooseImageFile(QWidget* parent)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile lets a new name be typed for the bitmap.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Bmp file (*.bmp)"));
    // The combine command itself replaces an existing file without asking.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    return run(dialog);
}

} // namespace tessaro
