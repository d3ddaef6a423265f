#pragma once

#include "BandPlacement.h"
#include "OverviewBuild.h"
#include "TileGridPainter.h"
#include "ViewState.h"
#include "Zoom.h"

#include <QImage>
#include <QMainWindow>
#include <QString>

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QFrame;
class QLabel;
class QToolButton;

namespace tessaro {

class FileDialogs;
class ImageControl;
class Messages;

// glimpr's one window: shows the tiles of a downloaded project as a mosaic,
// pans over it with the arrow buttons, the arrow keys and the mouse, zooms
// out and back in, tells where on the earth the pointer is, and saves what is
// on screen as a bitmap.
//
// The handlers are public so that they can be driven like the widgets drive
// them; each runs its body inside the general error report (ReportErrors), so
// nothing escapes into Qt's event loop.
class ViewerWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kStatusPanelCount = 10;
    static constexpr int kStepPanel = 7;
    static constexpr int kPositionPanel = 9;

    // programFolder: the folder of the program file, ending in "/". Both
    // interfaces must outlive the window.
    ViewerWindow(const QString& programFolder, Messages& messages, FileDialogs& files, QWidget* parent = nullptr);
    ~ViewerWindow() override;

    // Menu File.
    void OpenProject1Click();
    // Open Project with `path` in place of the dialog's answer: a name of no
    // file changes nothing.
    void openProject(const QString& path);
    // The same, the first time the window becomes active (glimpr PROJECT.tqp).
    void openProjectOnceActive(const QString& path);
    void Saveto1Click();
    void Close1Click();

    // Menu View: "Area outline" draws the outline of the project's area
    // shape over the mosaic, at every scale. Checked when a project with a
    // shape opens; disabled for a project without one.
    void AreaOutline1Click(bool shown);

    void FormResize();
    void FormActivate();
    // A key was let go (Qt key code); auto-repeat releases never get here.
    void FormKeyUp(int key);

    // The arrow buttons: up, left, down, right.
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();

    void Image1MouseDown(int x, int y);
    void Image1MouseUp(int x, int y);

    // Zoom: the buttons and Ctrl+minus / Ctrl+plus keep the centre of the
    // view in place, the wheel the point under the pointer.
    void ZoomOutClick();
    void ZoomInClick();
    void Image1MouseWheel(int x, int y, int angle);
    // The latitude and longitude under the pointer.
    void Image1MouseMove(int x, int y);
    void Image1MouseLeave();
    // Go to (Ctrl+G): asks for a latitude and longitude and centres the view
    // on them.
    void GoTo1Click();
    // The same with the dialog's answers.
    void goTo(const QString& latitude, const QString& longitude);

    // For tests and the screenshot.
    const ViewState& viewState() const { return view_; }
    const QImage& viewBitmap() const { return viewBitmap_; }
    QString statusPanelText(int index) const;
    // Names the tile file of the latest painting that could not be decoded.
    QString undecodableTileText() const;
    ImageControl* imageControl() const { return Image1; }
    QFrame* panel() const { return Panel1; }
    QToolButton* arrowButton(int index) const { return arrows_.at(static_cast<std::size_t>(index)); }
    // 0: "Zoom out", 1: "Zoom in".
    QToolButton* zoomButton(int index) const { return zoomButtons_.at(static_cast<std::size_t>(index)); }
    QString scaleText() const;
    QString coordinatesText() const;
    // Where the overview of the scales below 12.5 % stands: "" when it is
    // not being built.
    QString overviewText() const;
    // The overview's build, while it runs and after; nullptr before the
    // first zoom out that far.
    const OverviewBuild* overviewBuild() const { return overview_.get(); }
    // Every cell in view shows its own picture: false while cells of a
    // zoomed-out view are being decoded or tiles of the overview are still
    // to come.
    bool viewComplete() const
    {
        return painter_.cellsToCome() == 0 && (view_.ZoomLevel <= kCoarsestDecodedLevel || overviewCame_);
    }
    // For tests: while held, the cells of a zoomed-out view (and the tiles of
    // the overview) are not decoded.
    void holdCellDecoding(bool held) { painter_.holdDecoding(held); }
    const TileGridPainter& painter() const { return painter_; }
    QAction* areaOutlineAction() const { return AreaOutline1; }
    // Menu View: "Zoom in", "Zoom out", "Go to…".
    QAction* zoomInAction() const { return ZoomIn1; }
    QAction* zoomOutAction() const { return ZoomOut1; }
    QAction* goToAction() const { return GoTo1; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void buildMenu();
    // The zoom items and buttons are enabled while there is a scale to go
    // to, Go to while a project is open.
    void enableZoomItems();
    // The scale at which the whole project fits the image control.
    int coarsestLevel() const;
    // Open Project's steps after the dialog, for an image control of the
    // size it had before.
    void openChosenProject(const QString& chosen, QSize imageSize);
    void buildStatusBar();
    void buildPanel();
    void setPanelText(int index, const QString& text);
    // Reads the project's area shape and hands its outline to the image
    // control; a shape file that cannot be read is said in a warning.
    void showAreaOutline(const std::string& projectFile, const std::optional<GridPlacement>& placement);
    // Shows the painter's undecodable tile, or clears the panel.
    void showUndecodableTile();

    // Creates the view bitmap, at the image control's size, if there is none.
    void ensureViewBitmap();
    // Paints cols x rows (+1 each) from the current first column and row.
    void paint(int cols, int rows);
    // A redraw after a move: as many cells as cover the image control.
    void redraw();

    int boundX() const;
    int boundY() const;
    void moveUp();
    void moveLeft();
    void moveDown();
    void moveRight();
    // To `level` (within the scales the project has), keeping the view point
    // (x, y) in place.
    void zoomTo(int level, int x, int y);
    void showScale();
    // Starts the overview's build (or its reading from the cache) unless it
    // runs or has run for the open project.
    void startOverview();
    // Takes what the overview's build has finished; on the window's thread,
    // posted from the build's.
    void takeOverviewTiles();
    void showOverviewProgress(const OverviewProgress& progress);
    // Takes the cells decoded for a zoomed-out view; on the window's thread,
    // posted from the decoder's.
    void takeDecodedCells();

    Messages& messages_;
    FileDialogs& files_;
    TileGridPainter painter_;
    // Where the file dialogs open: where projects are saved by default, then
    // the folder of the last project opened.
    QString dialogFolder_;
    ViewState view_;
    QImage viewBitmap_;
    QString projectOnceActive_;
    int pressX_ = 0;
    int pressY_ = 0;
    // Where the open project lies on the earth; none when its file does not
    // say.
    std::optional<GridPlacement> placement_;
    // Wheel turns not yet a whole notch (fine-grained wheels, touch pads).
    int wheelAngle_ = 0;
    // The open project's file, which names its overview in the cache.
    std::string projectFile_;
    // The blank picture at full size, for the overview's empty places.
    BgrImage overviewBlank_;
    // Every overview tile in view has come from the build.
    bool overviewCame_ = false;
    // Declared last of the state it feeds: it goes (and its thread ends)
    // first.
    std::unique_ptr<OverviewBuild> overview_;

    QWidget* StatusBar1 = nullptr;
    QFrame* Panel1 = nullptr;
    ImageControl* Image1 = nullptr;
    QAction* AreaOutline1 = nullptr;
    QAction* ZoomIn1 = nullptr;
    QAction* ZoomOut1 = nullptr;
    QAction* GoTo1 = nullptr;
    std::array<QToolButton*, 4> arrows_{};
    std::array<QToolButton*, 2> zoomButtons_{};
    std::array<QLabel*, kStatusPanelCount> panels_{};
    // After the ten panels: the scale and the position under the pointer.
    QLabel* scalePanel_ = nullptr;
    QLabel* coordinatesPanel_ = nullptr;
    QLabel* overviewPanel_ = nullptr;
    // After the ten panels: a tile that could not be decoded and shows blank.
    QLabel* undecodablePanel_ = nullptr;
};

} // namespace tessaro
