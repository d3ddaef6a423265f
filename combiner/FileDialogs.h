#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace tessaro {

// The combine window's two file dialogs. Each returns the chosen path, or
// nothing when the user cancels. Tests replace them with canned answers.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // Open dialog for a project file: "Satellite Image Project", *.tqp.
    virtual std::optional<QString> chooseProjectFile(QWidget* parent) = 0;
    // Save dialog for the output bitmap: "Bmp file", *.bmp, no default suffix.
    virtual std::optional<QString> chooseImageFile(QWidget* parent) = 0;
};

class QtFileDialogs : public FileDialogs {
public:
    std::optional<QString> chooseProjectFile(QWidget* parent) override;
    std::optional<QString> chooseImageFile(QWidget* parent) override;
};

} // namespace tessaro
