#include "FileDialogs.h"

// Qt
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace tessaro {

std::optional<QString> QtFileDialogs::chooseFile(QWidget* parent, const FileRequest& request)
{
    QString folder = request.folder;
    // Qt would fall back to the working folder, which is rarely where the
    // user keeps anything.
    if (!folder.isEmpty() && !QFileInfo(folder).isDir()) folder = QDir::homePath();
    QFileDialog dialog(parent, request.title, folder);
    const bool save = request.mode == FileRequest::Mode::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.mode == FileRequest::Mode::OpenExisting ? QFileDialog::ExistingFile
                                                                       : QFileDialog::AnyFile);
    dialog.setNameFilter(request.filter);
    // The filter shows as its description alone ("Bmp file"), as the
    // programs have always shown it; the pattern still applies.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    if (!request.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.defaultSuffix);
    // The programs replace an existing file without asking.
    if (save) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

QString ParentFolderOf(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    if (clean.isEmpty() || QDir::isRelativePath(clean)) return QString();
    return QFileInfo(clean).path();
}

std::optional<QString> QtFileDialogs::chooseFolder(QWidget* parent, const QString& title, const QString& startFolder)
{
    const QString start = !startFolder.isEmpty() && QFileInfo(startFolder).isDir() ? startFolder : QDir::homePath();
    const QString folder = QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) return std::nullopt;
    return folder;
}

} // namespace tessaro
