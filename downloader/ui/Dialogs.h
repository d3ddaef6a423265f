#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace tessaro {

// The file and folder dialogs of the downloader's windows, behind one face so
// that tests can answer them.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // The open-file dialog of Open Project: one filter, "Satellite Image file"
    // (*.tqp); a typed name of a file that does not exist is accepted. Returns
    // the full path, or nothing when the user cancels.
    virtual std::optional<QString> openProjectFile(QWidget* parent) = 0;

    // The folder chooser: the whole folder tree, folders only, nothing
    // preselected. Returns the folder's full path without a trailing "/"
    // (except for "/" itself), or nothing when the user cancels.
    virtual std::optional<QString> chooseFolder(QWidget* parent, const QString& title) = 0;
};

class QtDialogs : public Dialogs {
public:
    std::optional<QString> openProjectFile(QWidget* parent) override;
    std::optional<QString> chooseFolder(QWidget* parent, const QString& title) override;
};

} // namespace tessaro
