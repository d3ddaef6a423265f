/*
 * Qt implementation of the file and folder dialogs. openProjectFile runs a modal QFileDialog and
 * chooseFolder uses the static folder chooser; both turn a cancel into an empty optional.
 */
#include "Dialogs.h"

#include <QFileDialog>

namespace tessaro {

std::optional<QString> QtDialogs::openProjectFile(QWidget* parent)
{
    QFileDialog dialog(parent, QStringLiteral("Open"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile: a typed name of a missing file is returned as it is.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Satellite Image file (*.tqp)"));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    // An accepted dialog with no selection is treated like a cancel, because front() needs a
    // non-empty list.
    if (files.isEmpty()) return std::nullopt;
    return files.front();
}

std::optional<QString> QtDialogs::chooseFolder(QWidget* parent, const QString& title)
{
    const QString folder = QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
    // The chooser gives an empty string on cancel, which becomes nullopt.
    if (folder.isEmpty()) return std::nullopt;
    return folder;
}

} // namespace tessaro
