#pragma once

// Qt
#include <QString>

#include <optional>

class QWidget;

namespace tessaro {

// What a file dialog asks for. Each window keeps its requests as constants.
struct FileRequest {
    enum class Mode {
        OpenExisting, // only a file that exists
        OpenAny,      // a typed name of a missing file is returned as it is
        Save,         // an existing file is replaced without a question
    };
    Mode mode = Mode::OpenExisting;
    QString title;         // empty: the platform's own
    QString filter;        // e.g. "Satellite Image file (*.tqp)"
    QString defaultSuffix; // added to a name typed without one; empty: none
    // The folder the dialog opens in; empty: the platform's choice. A folder
    // that does not exist (yet) opens the home folder instead.
    QString folder = {};
};

// The file and folder dialogs of the three programs. The program hands the
// real dialogs to its windows; tests hand canned answers. Each returns the
// chosen full path, or nothing when the user cancels. GUI thread only.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    virtual std::optional<QString> chooseFile(QWidget* parent, const FileRequest& request) = 0;

    // The whole folder tree, folders only, nothing preselected, opened at
    // `startFolder` (the home folder when it is empty or no folder), never
    // at the working folder, so that choosing at once never silently gives
    // it. The folder's path comes without a trailing "/" (except for "/").
    virtual std::optional<QString> chooseFolder(QWidget* parent, const QString& title, const QString& startFolder) = 0;
};

// Where a folder chooser for a path field opens: the folder that holds the
// path ("/home/u" for "/home/u/duzivuvav/"); "" for an empty or relative name.
QString ParentFolderOf(const QString& path);

class QtFileDialogs : public FileDialogs {
public:
    std::optional<QString> chooseFile(QWidget* parent, const FileRequest& request) override;
    std::optional<QString> chooseFolder(QWidget* parent, const QString& title, const QString& startFolder) override;
};

} // namespace tessaro
