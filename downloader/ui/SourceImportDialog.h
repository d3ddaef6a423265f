#pragma once

// Local
#include "ImportedSource.h"

// Qt
#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tessaro {

class FileDialogs;
class Messages;

// Asks where a tile source definition is: a file (typed, or chosen with
// "...") or an http(s) address.
class ImportLocationDialog : public QDialog {
    Q_OBJECT
public:
    ImportLocationDialog(FileDialogs& fileDialogs, QWidget* parent);

    QLineEdit* LocationEdit;
    QPushButton* BrowseButton; // "..."
    QPushButton* OkButton;
    QPushButton* CancelButton;

    void BrowseButtonClick();

private:
    FileDialogs& fileDialogs_;
};

// Lets the user take one of the layers or connections of a definition; the
// ones that cannot be fetched as tiles are named below with their reasons.
class LayerChoiceDialog : public QDialog {
    Q_OBJECT
public:
    LayerChoiceDialog(const SourceDocument& document, const QString& documentName, QWidget* parent);

    QListWidget* LayerList; // one row a source, in document order
    QLabel* UnsupportedNote;
    QPushButton* OkButton;
    QPushButton* CancelButton;
};

// "Import...": asks for the definition, reads it (an address is fetched
// while the window keeps painting), lets the user choose when it holds
// several sources, and returns the chosen one; nothing when the user
// cancels or the definition cannot be used, which a warning box then says.
// GUI thread only.
std::optional<ImportedSource> ImportTileSource(QWidget* parent, FileDialogs& fileDialogs, Messages& messages);

} // namespace tessaro
