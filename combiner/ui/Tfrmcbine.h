#pragma once

#include "CombineEvents.h"
#include "MosaicWriter.h"

// Qt
#include <QStringList>
#include <QWidget>

#include <memory>

class QCloseEvent;
class QComboBox;
class QProgressBar;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStatusBar;

namespace tessaro {

class CombineJob;
class EventPump;
class FileDialogs;
class Messages;
class UpDown;

// The combiner's one window, "Combine Image": pick a project, name the output
// bitmap, set the largest size of one file, and combine. "Combine
// Images..." hands a CombineRequest built from the fields to a CombineJob,
// which runs off this thread; the window listens to the job's events, which
// reach it in batches on its own thread (EventPump), and stays free the
// whole time. Closing it during a combine stops the job (after a question)
// and ends the program once the file being written has gone.
//
// Controls carry their form names as object names (Edit1, Button1, Memo1, ...).
class Tfrmcbine : public QWidget {
    Q_OBJECT

public:
    // `programFolder` holds the program; "blank.bmp" lies beside it or in
    // ../share/tessaro/. The messages and dialogs must outlive the window.
    Tfrmcbine(Messages& messages, FileDialogs& dialogs, const QString& programFolder, QWidget* parent = nullptr);
    // Stops a combine still running and waits for its end.
    ~Tfrmcbine() override;

    // True from "Combine Images..." until the job's end has been shown.
    bool combining() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The controls at the places of the design.
    void buildBanner();
    void buildFields(); // the three fields with their buttons, and the log
    void buildFormatChoice();
    void buildStatusBar();

    void Button1Click(); // the combine command
    void Button2Click(); // Open Project...
    void Button3Click(); // Save Image as...
    void formatChosen(); // the output name's suffix follows the format

    // The job's events that have come, in order; the log lines go into Memo1
    // in one edit per batch, so that a mosaic of thousands of tiles does not
    // cost thousands of memo updates and repaints.
    void deliverJobEvents();
    void apply(const CombineLogLines& lines);
    void apply(const CombineOutputName& name);
    void apply(const CombineFileStarted& file);
    void apply(const CombineFileEnded&) {}
    void apply(const CombineProgress& progress);
    void apply(const CombineEnded& end);
    void flushLog();

    Messages& messages_;
    FileDialogs& dialogs_;
    const MosaicWriterOptions writerOptions_;
    // Where the file dialogs open: where projects are saved by default, then
    // the folder of the last project picked.
    QString dialogFolder_;
    // Log lines not yet in Memo1.
    QStringList pendingLines_;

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
    // Shown while a combine runs: its steps done of all.
    QProgressBar* progress_;

    // The job reports here on its thread; the pump brings the events over.
    EventPump* pump_ = nullptr;
    CombineEventQueue events_;
    // Last: ended (cancelled and joined) before anything it reports to.
    std::unique_ptr<CombineJob> job_;
};

} // namespace tessaro
