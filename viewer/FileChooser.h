#pragma once

#include <QString>

class QWidget;

namespace tessaro {

// The viewer's open and save dialogs. Each returns the chosen file name, or
// an empty text when the user cancelled. Tests put canned answers in place.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Lists the project files (*.tqp); "tqp" is added to a name typed
    // without an extension.
    virtual QString projectToOpen(QWidget* parent) = 0;
    // Lists the bitmap files (*.bmp); "bmp" is added to a name typed without
    // an extension. An existing file is replaced without a question.
    virtual QString bitmapToSave(QWidget* parent) = 0;
};

// The real dialogs.
class FileDialogs : public FileChooser {
public:
    QString projectToOpen(QWidget* parent) override;
    QString bitmapToSave(QWidget* parent) override;
};

} // namespace tessaro
