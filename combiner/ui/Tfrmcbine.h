#pragma once

#include "CombineCommand.h"
#include "MosaicWriter.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStatusBar;

namespace tessaro {

class FileDialogs;
class Messages;
class UpDown;

// The combiner's one window, "Combine Image": pick a project, name the output
// bitmap, set the largest size of one file, and combine. The combine command
// runs inside the click of "Combine Images..." on this thread, and lets the
// window handle its events between tile rows through CombineCommandWindow.
//
// Controls carry their form names as object names (Edit1, Button1, Memo1, ...).
class Tfrmcbine : public QWidget, public CombineCommandWindow {
    Q_OBJECT

public:
    // `programFolder` holds the program; "blank.bmp" lies beside it or in
    // ../share/tessaro/. The messages and dialogs must outlive the window.
    Tfrmcbine(Messages& messages, FileDialogs& dialogs, const QString& programFolder, QWidget* parent = nullptr);

    // CombineCommandWindow: the combine log is Memo1. Lines reach it in
    // batches, when the window handles its events and before any box, so
    // that a mosaic of thousands of tiles does not cost thousands of memo
    // updates and repaints.
    void appendLogLine(const std::string& line) override;
    void processEvents() override;
    void clearLog() override;
    void showMessage(const std::string& title, const std::string& text) override;
    void showOutputName(const std::string& name) override;
    void showCurrentFile(const std::string& path) override;
    void setCombining(bool combining) override;

private:
    void Button1Click(); // the combine command
    // Puts the lines waiting for the memo into it, in one edit.
    void flushLog();
    void Button2Click(); // Open Project...
    void Button3Click(); // Save Image as...
    void formatChosen(); // the output name's suffix follows the format

    Messages& messages_;
    FileDialogs& dialogs_;
    const MosaicWriterOptions writerOptions_;
    // Where the file dialogs open: where projects are saved by default, then
    // the folder of the last project picked.
    QString dialogFolder_;
    // Log lines not yet in Memo1, and when the window last handled its events.
    QStringList pendingLines_;
    QElapsedTimer sinceEvents_;

    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    UpDown* UpDown1;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QPlainTextEdit* Memo1;
    QStatusBar* StatusBar1;
    QLabel* statusPanel1_;
    // BMP bands (0), GeoTIFF, MBTiles, GeoPackage; and the coarsest zoom of
    // the last two (-1: where the area fits in one tile).
    QComboBox* formatChoice_;
    QSpinBox* minZoom_;
};

} // namespace tessaro
