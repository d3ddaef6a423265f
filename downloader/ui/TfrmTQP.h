#pragma once

// Local
#include "AreaShape.h"
#include "CoordinateEdit.h"
#include "DownloadChecks.h"
#include "DownloadWindow.h"
#include "WindowServices.h"

// Qt
#include <QMainWindow>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class QToolButton;

namespace tessaro {

class DownloadCommand;
class DownloadEventPump;
class HelpWindow;
class UpDown;

// The downloader's main window. It holds every control of a download, hands
// its fields to the Download button's command (DownloadCommand), which runs
// the job off this thread, and shows what the job reports (DownloadWindow)
// as its events arrive in batches (DownloadEventPump).
class TfrmTQP : public QMainWindow, public DownloadWindow {
    Q_OBJECT
public:
    // `programFolder` holds the companion programs; the help file and the
    // bundled site lie beside it or in ../share/tessaro/. The services are
    // the ones the window and the dialogs it opens use; they must outlive the
    // window.
    TfrmTQP(const QString& programFolder, const WindowServices& services, QWidget* parent = nullptr);
    ~TfrmTQP() override;

    const QString& programFolder() const { return programFolder_; }
    // The options file "Tessaro.ini", chosen once when the window is made
    // (OptionsFileLocation); the job and every dialog get it from here.
    const std::string& optionsFile() const { return optionsFile_; }
    // The manual's own window, once Help has needed it (no web browser).
    HelpWindow* helpWindow() const;

    // Controls, named as the rest of the program and its documentation know them.
    QLineEdit* Edit7;          // project name
    QPushButton* Button2;      // "Open Project..."
    CoordinateEdit* Edit3;     // top latitude
    CoordinateEdit* Edit1;     // bottom latitude
    CoordinateEdit* Edit2;     // left longitude
    CoordinateEdit* Edit4;     // right longitude
    QToolButton* SpeedButton1; // "Sel Area"
    QLineEdit* Edit5;          // downloaded count
    QLineEdit* Edit6;          // zoom level
    UpDown* UpDown1;           // spinner of Edit6
    QLineEdit* Edit8;          // path to save
    QPushButton* Button3;      // "..." folder chooser
    QPushButton* Button1;      // "&Download" / "&Stop"
    QPlainTextEdit* Memo1;     // log memo, the newest 10,000 lines
    QLabel* EstimateLabel1;    // "About N tiles (C × R)" during a job
    QStatusBar* StatusBar1;
    QProgressBar* ProgressBar1; // during a job, in panel 0's place
    QLabel* ProgressText1;      // tiles, rate, time left, in panel 4's place
    // The panel with every text the job has set so far.
    QLabel* statusPanel(int panel) const;
    static constexpr int kStatusPanelCount = 5;

    // Menu commands, in the order of the menu bar.
    QAction* OpenProject1;
    QAction* AreaFromFile1; // "Area from file…"
    QAction* Close1;
    QAction* SetDownloadDirectory1;
    QAction* ViewImage1;
    QAction* CombineImages1;
    QAction* TessaroHelp1;
    QAction* echnicalSupport1;
    QAction* About2;

    // Handlers.
    void Button1Click();
    void Button2Click();
    void AreaFromFile1Click();
    void Button3Click();
    void SpeedButton1Click();
    void Close1Click();
    void SetDownloadDirectory1Click();
    void ViewImage1Click();
    void CombineImages1Click();
    void TessaroHelp1Click();
    void echnicalSupport1Click();
    void About2Click();
    void Edit3Exit();
    void Edit1Exit();
    void Edit2Exit();
    void Edit4Exit();

    // The area's shape when it is no rectangle: the four coordinate fields
    // get its bounding box and the next job fetches only the tiles it
    // touches. std::nullopt (or an empty shape) makes the area the fields'
    // rectangle again, as typing in one of them does.
    void setAreaShape(std::optional<AreaShape> shape);

    // The area's shape when it is no rectangle.
    const std::optional<AreaShape>& areaShape() const { return areaShape_; }
    // The fields a download reads when it starts.
    DownloadFields downloadFields() const;
    // True while a download job runs.
    bool downloading() const;

    // DownloadWindow
    void setButtonCaption(const std::string& caption) override;
    void clearLog() override;
    void addLogLine(const std::string& line) override;
    void addLogLines(const std::vector<std::string>& lines) override;
    void setDownloadedCountText(const std::string& text) override;
    void setStatusPanelText(int panel, const std::string& text) override;
    void repaintStatusBar() override;
    void showMessage(const std::string& text, const std::string& title) override;
    void showWarning(const std::string& text) override;
    bool askYesNo(const std::string& text, const std::string& title) override;
    void reportError(const std::string& text) override;
    void showProgress(const JobProgress& progress) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    void setFocusOrder();
    void FormCreate();
    // Start-up steps 2 to 4, also run after the options dialog has closed.
    // Throws ConversionError when "scale" is not a whole number.
    void readOptionsFile();
    void readProjectFile(const QString& name);
    // Shows a dialog made for one use (deleted when closed) and returns.
    void openWindowModal(QDialog* dialog);
    void checkCoordinateRange(CoordinateEdit* edit, CoordinateKind kind, bool keepRefusedText);
    QString siteAddress() const;
    // The help page, beside the program or in ../share/tessaro/.
    QUrl manualUrl() const;

    QString programFolder_;
    WindowServices services_;
    std::string optionsFile_;
    QLabel* panels_[kStatusPanelCount] = {};
    DownloadEventPump* eventPump_ = nullptr;
    std::unique_ptr<DownloadCommand> command_;
    std::optional<AreaShape> areaShape_;
    std::chrono::steady_clock::time_point lastStatusRepaint_{};
    // The job's events of one batch, shown.
    void deliverJobEvents();
    // Panel texts the job has set and the labels do not show yet: a label
    // lays its text out on each change, which at every tile of a fast job
    // costs more than the tile. Shown after each batch of the job's events.
    void showPendingPanelTexts() const;
    mutable std::optional<QString> pendingPanelTexts_[kStatusPanelCount];
    // Workers' lines and progress the memo and the status bar do not show
    // yet: while a job runs they are shown at most five times a second, and
    // before anything else reaches the memo or a box opens.
    bool displayIsDue() const;
    void showPendingLines();
    void showPendingDisplay();
    void applyProgress(const JobProgress& progress);
    std::string pendingLines_;
    std::optional<JobProgress> pendingProgress_;
    std::chrono::steady_clock::time_point lastDisplay_{};
};

} // namespace tessaro
