/*
 * The viewer's main window builds the menu, the fixed status panels, and the image control with
 * its arrow and zoom buttons. Menu items, released keys, button clicks, drags, the wheel and
 * pointer moves each run inside ReportErrors with messages_; they change view_ and then repaint
 * viewBitmap_ through painter_. Opening a project resets zoom and overview, paints the first grid,
 * and only then stores the new folder, sizes, placement and outline. Zooming past the decoded
 * levels starts one overview build per project. Decoded cells and overview tiles arrive as queued
 * calls to takeDecodedCells and takeOverviewTiles on this window's thread.
 */
#include "ViewerWindow.h"

#include "AreaShape.h"
#include "BmpFile.h"
#include "Conversions.h"
#include "DefaultSavePath.h"
#include "ErrorReport.h"
#include "FileDialogs.h"
#include "GoToDialog.h"
#include "ImageControl.h"
#include "MapPosition.h"
#include "Messages.h"
#include "OverviewFile.h"
#include "Project.h"
#include "ProjectPaths.h"
#include "ShapeOutline.h"
#include "Zoom.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMetaObject>
#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <QPolygonF>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaro {

namespace {

// A name typed without an extension gets the listed one; saving replaces an
// existing bitmap without a question.
const FileRequest kOpenRequest{FileRequest::Mode::OpenExisting, QString(),
                               QStringLiteral("Satellite Project File (*.tqp)"), QStringLiteral("tqp")};
const FileRequest kSaveRequest{FileRequest::Mode::Save, QString(), QStringLiteral("bmp (*.bmp)"),
                               QStringLiteral("bmp")};

// Converts a Qt path into the local 8-bit file-name bytes that the engine's std::string paths use.
std::string toLocalPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// One status panel: its least width in pixels and its starting text.
struct PanelSpec {
    int width;
    const char* text;
};

// clang-format off
constexpr PanelSpec kPanels[ViewerWindow::kStatusPanelCount] = {
    {50, "Picpath:"},
    {165, ""},
    {30, "Min:"},
    {65, ""},
    {35, "Max:"},
    {65, ""},
    {32, "step:"},
    {35, "64"},
    {420, "Arrary key to move the picture ,pgup and pgdn key to adjust the move step"},
    {50, ""},
};
// clang-format on

enum class Arrow { Up, Left, Down, Right };

// A 16 x 16 black arrow head on a transparent ground.
QIcon arrowIcon(Arrow arrow)
{
    // Each case lists the tip first, then the two base corners, all inside the 16-pixel square.
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // A light rim keeps the arrow visible over dark imagery.
    painter.setPen(QPen(QColor(255, 255, 255, 200), 1.5));
    painter.setBrush(Qt::black);
    QPolygon head;
    switch (arrow) {
    case Arrow::Up:
        head << QPoint(8, 3) << QPoint(14, 11) << QPoint(2, 11);
        break;
    case Arrow::Left:
        head << QPoint(3, 8) << QPoint(11, 2) << QPoint(11, 14);
        break;
    case Arrow::Down:
        head << QPoint(8, 13) << QPoint(2, 5) << QPoint(14, 5);
        break;
    case Arrow::Right:
        head << QPoint(13, 8) << QPoint(5, 2) << QPoint(5, 14);
        break;
    }
    painter.drawPolygon(head);
    return QIcon(picture);
}

// A minus or plus sign drawn like the arrows.
QIcon zoomIcon(bool in)
{
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(QPen(QColor(255, 255, 255, 200), 1));
    painter.setBrush(Qt::black);
    // The horizontal bar and the optional vertical bar are drawn with rims. The pen-less pass then
    // refills the horizontal bar's inside, covering the vertical bar's rim where the two cross, so
    // the plus reads as one shape.
    painter.drawRect(2, 6, 12, 4);
    if (in) painter.drawRect(6, 2, 4, 12);
    painter.setPen(Qt::NoPen);
    painter.drawRect(3, 7, 11, 3);
    return QIcon(picture);
}

const QString kGoToTitle = QStringLiteral("Go to");

} // namespace

ViewerWindow::ViewerWindow(const QString& programFolder, Messages& messages, FileDialogs& files, QWidget* parent)
    : QMainWindow(parent), messages_(messages), files_(files),
      // The decoder's threads only post; the cells are taken here.
      painter_(toLocalPath(programFolder), TileCache::kDefaultCapacity,
               [this] {
                   QMetaObject::invokeMethod(
                       this, [this] { takeDecodedCells(); }, Qt::QueuedConnection);
               }),
      dialogFolder_(DefaultSavePath())
{
    setWindowTitle(QStringLiteral("View Image"));
    resize(696, 479);
    setCursor(Qt::PointingHandCursor);
    // The window itself takes the keys: no control on it takes the focus.
    setFocusPolicy(Qt::StrongFocus);
    // buildStatusBar must come before buildPanel, which adds StatusBar1 to the layout.
    // enableZoomItems needs both the actions and the zoom buttons.
    buildMenu();
    buildStatusBar();
    buildPanel();
    enableZoomItems();
    setFocus();
}

ViewerWindow::~ViewerWindow() = default;

void ViewerWindow::buildMenu()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    connect(file->addAction(QStringLiteral("Open Project")), &QAction::triggered, this,
            &ViewerWindow::OpenProject1Click);
    connect(file->addAction(QStringLiteral("Save to..")), &QAction::triggered, this, &ViewerWindow::Saveto1Click);
    file->addSeparator();
    connect(file->addAction(QStringLiteral("Close")), &QAction::triggered, this, &ViewerWindow::Close1Click);

    // The zoom and Go to items carry the window's keys for them, each key on
    // one action only: Qt leaves a key that two actions claim to neither.
    QMenu* view = menuBar()->addMenu(QStringLiteral("View"));
    ZoomIn1 = view->addAction(QStringLiteral("Zoom in"));
    // Ctrl+= as well: "+" needs Shift on most keyboards.
    ZoomIn1->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    connect(ZoomIn1, &QAction::triggered, this, &ViewerWindow::ZoomInClick);
    ZoomOut1 = view->addAction(QStringLiteral("Zoom out"));
    ZoomOut1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    connect(ZoomOut1, &QAction::triggered, this, &ViewerWindow::ZoomOutClick);
    GoTo1 = view->addAction(QStringLiteral("Go to\u2026"));
    GoTo1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    connect(GoTo1, &QAction::triggered, this, &ViewerWindow::GoTo1Click);
    view->addSeparator();
    AreaOutline1 = view->addAction(QStringLiteral("Area outline"));
    AreaOutline1->setCheckable(true);
    // Stays disabled until showAreaOutline finds an outline for an opened project.
    AreaOutline1->setEnabled(false);
    connect(AreaOutline1, &QAction::toggled, this, &ViewerWindow::AreaOutline1Click);
}

// Zoom in needs a level above 0. Zoom out needs a level below the one at which the whole project
// fits Image1. Both, and Go to, need an open project. zoomButtons_[0] is zoom out and
// zoomButtons_[1] zoom in, as buildPanel orders them.
void ViewerWindow::enableZoomItems()
{
    const bool open = view_.projectOpen();
    const bool in = open && view_.ZoomLevel > 0;
    const bool out = open && view_.ZoomLevel < coarsestLevel();
    ZoomIn1->setEnabled(in);
    ZoomOut1->setEnabled(out);
    zoomButtons_[0]->setEnabled(out);
    zoomButtons_[1]->setEnabled(in);
    GoTo1->setEnabled(open);
}

// Depends on Image1's current size, so a resize can change which zoom-out steps are allowed.
int ViewerWindow::coarsestLevel() const
{
    return CoarsestZoomLevel(view_.TilesPerRow, view_.RowCount, Image1->width(), Image1->height(), kCoarsestZoomLevel);
}

void ViewerWindow::buildStatusBar()
{
    // Panels of fixed widths side by side from the left edge, cut off by the
    // window's right edge when it is narrower than they are, as a status bar
    // of text panels does; a layout would squeeze them over each other.
    StatusBar1 = new QWidget(this);
    StatusBar1->setFixedHeight(19);
    StatusBar1->setMinimumWidth(0);
    int left = 0;
    // Each panel starts 2 pixels right of the previous one. An empty panel keeps its listed width.
    for (int i = 0; i < kStatusPanelCount; ++i) {
        const QString text = QString::fromLatin1(kPanels[i].text);
        auto* label = new QLabel(text, StatusBar1);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setContentsMargins(2, 0, 2, 0);
        // Wider rather than clipped where the platform's font needs more
        // room for a fixed text or for the position.
        const QString widest = i == kPositionPanel ? QStringLiteral("x:0000    y:0000") : text;
        const int needed = widest.isEmpty()
                               ? 0
                               : label->fontMetrics().horizontalAdvance(widest) + 2 * label->frameWidth() +
                                     label->contentsMargins().left() + label->contentsMargins().right() + 2;
        const int width = std::max(kPanels[i].width, needed);
        label->setGeometry(left, 0, width, 19);
        left += width + 2;
        panels_[static_cast<std::size_t>(i)] = label;
    }
    // The scale and the place under the pointer, after the ten panels.
    const auto addPanel = [&](const QString& widest, const char* name) {
        auto* label = new QLabel(StatusBar1);
        label->setObjectName(QString::fromLatin1(name));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setContentsMargins(2, 0, 2, 0);
        const int width = label->fontMetrics().horizontalAdvance(widest) + 2 * label->frameWidth() + 6;
        label->setGeometry(left, 0, width, 19);
        left += width + 2;
        return label;
    };
    // Sized for the longest scale text, the coarsest level's, and then set to show full scale.
    scalePanel_ = addPanel(QString::fromStdString(ScaleText(kCoarsestZoomLevel)), "scale");
    scalePanel_->setText(QString::fromStdString(ScaleText(0)));
    scalePanel_->setToolTip(QStringLiteral("Scale: mouse wheel, Ctrl+minus and Ctrl+plus"));
    // Sized for the longest coordinate text, with signs on both values.
    coordinatesPanel_ = addPanel(QStringLiteral("-85.000000, -180.000000"), "coordinates");
    coordinatesPanel_->setToolTip(QStringLiteral("Latitude, longitude under the pointer; Ctrl+G: Go to"));
    overviewPanel_ = addPanel(QStringLiteral("Building the overview: 100 %"), "overview");
    overviewPanel_->setToolTip(QStringLiteral("The scales below 12.5 % are made once and kept for the next time"));
    undecodablePanel_ = new QLabel(StatusBar1);
    undecodablePanel_->setObjectName(QStringLiteral("undecodableTile"));
    undecodablePanel_->setContentsMargins(2, 0, 2, 0);
    // Frameless and 1200 pixels wide so a long tile path fits; the window's edge cuts off whatever
    // does not.
    undecodablePanel_->setGeometry(left, 0, 1200, 19);
}

QString ViewerWindow::scaleText() const
{
    return scalePanel_->text();
}

QString ViewerWindow::coordinatesText() const
{
    return coordinatesPanel_->text();
}

QString ViewerWindow::overviewText() const
{
    return overviewPanel_->text();
}

QString ViewerWindow::undecodableTileText() const
{
    return undecodablePanel_->text();
}

void ViewerWindow::showUndecodableTile()
{
    // An empty name clears the panel. Otherwise the local file-name bytes are decoded back to
    // text.
    const std::string& tile = painter_.undecodableTile();
    undecodablePanel_->setText(tile.empty() ? QString()
                                            : QFile::decodeName(QByteArray::fromStdString(tile)) +
                                                  QStringLiteral(" could not be decoded, blank tile used"));
}

void ViewerWindow::buildPanel()
{
    // The client area: the panel above, the status bar along the bottom.
    auto* client = new QWidget(this);
    auto* stack = new QVBoxLayout(client);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    setCentralWidget(client);

    Panel1 = new QFrame(client);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(2);
    // Stretch 1 gives Panel1 all spare height; the status bar keeps its fixed 19 pixels.
    stack->addWidget(Panel1, 1);
    stack->addWidget(StatusBar1);

    Image1 = new ImageControl(Panel1);
    // A starting rectangle only; FormActivate sets Image1 to Panel1's geometry on each activation.
    Image1->setGeometry(2, 2, 680, 406);
    Image1->setBitmap(&viewBitmap_);
    connect(Image1, &ImageControl::pressed, this, &ViewerWindow::Image1MouseDown);
    connect(Image1, &ImageControl::released, this, &ViewerWindow::Image1MouseUp);
    connect(Image1, &ImageControl::moved, this, &ViewerWindow::Image1MouseMove);
    connect(Image1, &ImageControl::left, this, &ViewerWindow::Image1MouseLeave);
    connect(Image1, &ImageControl::wheelTurned, this, &ViewerWindow::Image1MouseWheel);

    struct ButtonSpec {
        int left, top;
        Arrow arrow;
        const char* name;
        void (ViewerWindow::*click)();
    };
    // Positions that form a cross in Panel1's top-left corner: up above, down below, left and
    // right at the sides.
    const ButtonSpec buttons[] = {
        {24, 10, Arrow::Up, "Up", &ViewerWindow::SpeedButton1Click},
        {6, 32, Arrow::Left, "Left", &ViewerWindow::SpeedButton2Click},
        {24, 55, Arrow::Down, "Down", &ViewerWindow::SpeedButton3Click},
        {43, 32, Arrow::Right, "Right", &ViewerWindow::SpeedButton4Click},
    };
    // arrows_ has one slot for each of the four specs, in the same order.
    for (std::size_t i = 0; i < arrows_.size(); ++i) {
        auto* button = new QToolButton(Panel1);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setGeometry(buttons[i].left, buttons[i].top, 20, 20);
        button->setIcon(arrowIcon(buttons[i].arrow));
        button->setIconSize(QSize(16, 16));
        button->setAccessibleName(QString::fromLatin1(buttons[i].name));
        button->setToolTip(QString::fromLatin1(buttons[i].name));
        // Raised above Image1, which was created first in the same parent and would otherwise
        // cover the button.
        button->raise();
        connect(button, &QToolButton::clicked, this, buttons[i].click);
        arrows_[i] = button;
    }

    // Right of the cross, the zoom: out above in, like the step keys.
    const ButtonSpec zooms[] = {
        {66, 21, Arrow::Up, "Zoom out", &ViewerWindow::ZoomOutClick},
        {66, 43, Arrow::Up, "Zoom in", &ViewerWindow::ZoomInClick},
    };
    for (std::size_t i = 0; i < zoomButtons_.size(); ++i) {
        auto* button = new QToolButton(Panel1);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setGeometry(zooms[i].left, zooms[i].top, 20, 20);
        // The second zoom button, zoom in, gets the plus sign.
        button->setIcon(zoomIcon(i == 1));
        button->setIconSize(QSize(16, 16));
        button->setAccessibleName(QString::fromLatin1(zooms[i].name));
        button->setToolTip(QString::fromLatin1(zooms[i].name) +
                           (i == 1 ? QStringLiteral(" (Ctrl++)") : QStringLiteral(" (Ctrl+-)")));
        button->raise();
        connect(button, &QToolButton::clicked, this, zooms[i].click);
        zoomButtons_[i] = button;
    }
}

QString ViewerWindow::statusPanelText(int index) const
{
    // at() throws for an index outside the panels, and ReportErrors around callers turns that into
    // a report.
    return panels_.at(static_cast<std::size_t>(index))->text();
}

void ViewerWindow::setPanelText(int index, const QString& text)
{
    panels_.at(static_cast<std::size_t>(index))->setText(text);
}

// ---- The events Qt delivers ----

bool ViewerWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate) {
        // Every activation gives Image1 Panel1's rectangle again.
        ReportErrors(messages_, [this] { FormActivate(); });
        // Opened only now, and after what the desktop does to a new window
        // with it (a maximized window gets its size), so that the view bitmap
        // takes the size the window has there, as after File > Open Project.
        if (!projectOnceActive_.isEmpty()) {
            // std::exchange empties projectOnceActive_ at once, so only the first activation opens
            // the project.
            QTimer::singleShot(0, this, [this, path = std::exchange(projectOnceActive_, QString())] {
                FormActivate();
                openProject(path);
            });
        }
    }
    return QMainWindow::event(event);
}

void ViewerWindow::resizeEvent(QResizeEvent* event)
{
    // The base class handles the resize first, and then the view is repainted for the new size.
    QMainWindow::resizeEvent(event);
    FormResize();
}

void ViewerWindow::keyReleaseEvent(QKeyEvent* event)
{
    // Holding a key moves the view once, when it is let go.
    if (!event->isAutoRepeat()) FormKeyUp(event->key());
    // Keys are accepted even when FormKeyUp ignores them, so they go no further.
    event->accept();
}

// ---- Painting ----

void ViewerWindow::ensureViewBitmap()
{
    // Made only while null, at Image1's size at that moment, and filled white so anything not yet
    // painted shows white.
    if (!viewBitmap_.isNull()) return;
    viewBitmap_ = QImage(Image1->size(), QImage::Format_BGR888);
    viewBitmap_.fill(Qt::white);
}

void ViewerWindow::paint(int cols, int rows)
{
    ensureViewBitmap();
    // The outline is placed before painting so it matches the new scale and pan.
    Image1->setOutlinePlace(view_.ZoomLevel, view_.PanX, view_.PanY);
    // Show what was drawn also when the painting stops at a bad tile.
    struct Refresh {
        QWidget* control;
        ~Refresh() { control->update(); }
    } refresh{Image1};
    // Levels 4 to 8 come from the overview, and cols and rows are not used for them.
    if (view_.ZoomLevel > kCoarsestDecodedLevel) {
        // The overview covers the whole view whatever was asked.
        overviewCame_ = painter_.paintOverview(viewBitmap_, view_.ZoomLevel, view_.PanX, view_.PanY, view_.TilesPerRow,
                                               view_.RowCount, view_.PicDirectory, overviewBlank_);
        return;
    }
    painter_.PaintTileGrid(viewBitmap_, cols, rows, view_.tilePitch(), view_.OffsetX, view_.OffsetY, view_.FirstCol,
                           view_.FirstRow, view_.PicDirectory);
    // Shows or clears the name of a tile that could not be decoded in this painting.
    showUndecodableTile();
}

void ViewerWindow::showAreaOutline(const std::string& projectFile, const std::optional<GridPlacement>& placement)
{
    std::vector<QPolygonF> rings;
    std::string problem;
    std::optional<AreaShape> shape;
    try {
        // ReadProjectShape reports problems through `problem`; an exception's text lands in the
        // same place and gets the same warning.
        shape = ReadProjectShape(projectFile, problem);
    } catch (const std::exception& error) {
        problem = error.what();
    }
    if (!problem.empty())
        messages_.warning(QStringLiteral("The area's shape %1 cannot be read: %2")
                              .arg(QFile::decodeName(QByteArray::fromStdString(ShapeFilePath(projectFile))),
                                   QString::fromStdString(problem)));
    // Without a place on the earth the mosaic has no spot for the outline.
    if (shape && !shape->empty() && placement)
        for (const OutlineRing& ring : ShapeOutline(*shape, *placement)) {
            QPolygonF polygon;
            for (const MosaicPoint& point : ring)
                polygon << QPointF(point.x, point.y);
            rings.push_back(std::move(polygon));
        }
    const bool outline = !rings.empty();
    Image1->setOutline(std::move(rings));
    // A fresh project opens at level 0 with pan 0, so this matches the place openChosenProject has
    // just set.
    Image1->setOutlinePlace(0, 0, 0);
    // A project with a shape opens with its outline shown.
    const QSignalBlocker quiet(AreaOutline1);
    AreaOutline1->setEnabled(outline);
    AreaOutline1->setChecked(outline);
    Image1->setOutlineShown(outline);
}

void ViewerWindow::AreaOutline1Click(bool shown)
{
    ReportErrors(messages_, [this, shown] { Image1->setOutlineShown(shown); });
}

void ViewerWindow::redraw()
{
    const int pitch = view_.tilePitch();
    // Example: a 680-pixel-wide control at pitch 256 gives (680 + 256) / 256 = 3 columns to paint.
    paint(VisibleCount(Image1->width(), pitch), VisibleCount(Image1->height(), pitch));
}

// ---- File menu ----

void ViewerWindow::OpenProject1Click()
{
    ReportErrors(messages_, [this] {
        // The size before the dialog, which may change it as it closes.
        const QSize size = Image1->size();
        FileRequest request = kOpenRequest;
        request.folder = dialogFolder_;
        // A cancelled dialog gives no file, and nothing changes.
        if (const std::optional<QString> chosen = files_.chooseFile(this, request)) openChosenProject(*chosen, size);
    });
}

void ViewerWindow::openProject(const QString& path)
{
    // Uses the control's current size, since no dialog came between.
    ReportErrors(messages_, [&] { openChosenProject(path, Image1->size()); });
}

void ViewerWindow::openProjectOnceActive(const QString& path)
{
    // Kept until the first WindowActivate in event() opens it.
    projectOnceActive_ = path;
}

void ViewerWindow::openChosenProject(const QString& chosen, QSize imageSize)
{
    // A path that no longer exists is dropped without a message.
    if (!QFileInfo::exists(chosen)) return;

    // Reading comes before anything of the old view is reset, so if ReadProject throws, the
    // previous project stays as it was.
    const Project project = ReadProject(toLocalPath(chosen));
    const std::string picDirectory = project.picDirectory.value_or("");
    // A missing size counts as 0 tiles.
    const int tilesPerRow = project.x.orZero();
    const int rowCount = project.y.orZero();
    std::string noPlacement;
    // Without a placement, coordinates, Go to and the outline stay off for this project.
    std::optional<GridPlacement> placement = ReadGridPlacement(project, noPlacement);

    // A project opens at full scale, its overview not started.
    overview_.reset();
    painter_.overview().clear();
    overviewPanel_->clear();
    view_.ZoomLevel = 0;
    showScale();
    view_.setPanX(0);
    view_.setPanY(0);

    // The first painting uses the new folder; the state takes it only
    // once that painting has gone through.
    ensureViewBitmap();
    struct Refresh {
        QWidget* control;
        ~Refresh() { control->update(); }
    } refresh{Image1};
    // Pan 0 puts tile 1,1 at offset 0, as ViewPosition(0) gives. The size is the one taken before
    // any dialog closed.
    painter_.PaintTileGrid(viewBitmap_, VisibleCount(imageSize.width()), VisibleCount(imageSize.height()), kTileSize, 0,
                           0, 1, 1, picDirectory);
    showUndecodableTile();

    view_.PicDirectory = picDirectory;
    view_.TilesPerRow = tilesPerRow;
    view_.RowCount = rowCount;
    placement_ = std::move(placement);
    // Absolute, so the overview cache path and the shape file stay tied to this project whatever
    // the working folder.
    projectFile_ = toLocalPath(QFileInfo(chosen).absoluteFilePath());
    showAreaOutline(projectFile_, placement_);
    // Panels 1, 3 and 5 hold the values after the "Picpath:", "Min:" and "Max:" labels.
    setPanelText(1, QFile::decodeName(QByteArray::fromStdString(picDirectory)));
    setPanelText(3, QString::number(tilesPerRow));
    setPanelText(5, QString::number(rowCount));
    // Later Open and Save dialogs start in the project's folder.
    dialogFolder_ = QFileInfo(chosen).absolutePath();
    enableZoomItems();

    activateWindow();
    // The window takes the keys, so it needs the focus back after a dialog.
    setFocus();
}

void ViewerWindow::Saveto1Click()
{
    ReportErrors(messages_, [this] {
        FileRequest request = kSaveRequest;
        request.folder = dialogFolder_;
        const std::optional<QString> target = files_.chooseFile(this, request);
        // Nothing is saved when the dialog is cancelled or no bitmap was made yet.
        if (!target || viewBitmap_.isNull()) return;
        // A false return from SaveBmp24 is reported as a message box; the bitmap stays as it is.
        if (!SaveBmp24(viewBitmap_, *target))
            messages_.show(QStringLiteral("Warnning"), QStringLiteral("Please check the filename!"));
    });
}

void ViewerWindow::Close1Click()
{
    ReportErrors(messages_, [this] { close(); });
}

// ---- Window ----

void ViewerWindow::FormResize()
{
    ReportErrors(messages_, [this] {
        if (!view_.projectOpen()) return;
        // A larger window may show the whole project at a finer scale.
        enableZoomItems();
        // One column and one row more than a move's redraw.
        const int pitch = view_.tilePitch();
        // Example: width 680 at pitch 256 paints (680 + 512) / 256 = 4 columns, against 3 for
        // redraw.
        paint((Image1->width() + 2 * pitch) / pitch, (Image1->height() + 2 * pitch) / pitch);
    });
}

void ViewerWindow::FormActivate()
{
    // The bitmap keeps the size it had when first made; only the control takes the panel's
    // rectangle.
    ReportErrors(messages_, [this] { Image1->setGeometry(Panel1->geometry()); });
}

// ---- Moves ----

int ViewerWindow::boundX() const
{
    return ZoomedBoundX(view_, Image1->width());
}

int ViewerWindow::boundY() const
{
    return ZoomedBoundY(view_, Image1->height());
}

void ViewerWindow::moveUp()
{
    if (!view_.projectOpen()) return;
    // The pan grows toward 0 and stops there. Example: -100 with step 64 gives -36, and -30 gives
    // 0.
    view_.setPanY(std::min(view_.PanY + view_.MoveStep, 0));
    redraw();
}

void ViewerWindow::moveLeft()
{
    if (!view_.projectOpen()) return;
    view_.setPanX(std::min(view_.PanX + view_.MoveStep, 0));
    redraw();
}

void ViewerWindow::moveDown()
{
    if (!view_.projectOpen()) return;
    const int bound = boundY();
    // When the pan already lies below the bound, as after the control grew, nothing moves or
    // repaints.
    if (view_.PanY < bound) return;
    view_.setPanY(std::max(view_.PanY - view_.MoveStep, bound));
    redraw();
}

void ViewerWindow::moveRight()
{
    if (!view_.projectOpen()) return;
    const int bound = boundX();
    // At or below the bound nothing moves. Example: PanX -1000, bound -1792, step 512 gives
    // max(-1512, -1792) = -1512.
    if (view_.PanX <= bound) return;
    view_.setPanX(std::max(view_.PanX - view_.MoveStep, bound));
    redraw();
}

void ViewerWindow::SpeedButton1Click()
{
    ReportErrors(messages_, [this] { moveUp(); });
}

void ViewerWindow::SpeedButton2Click()
{
    ReportErrors(messages_, [this] { moveLeft(); });
}

void ViewerWindow::SpeedButton3Click()
{
    ReportErrors(messages_, [this] { moveDown(); });
}

void ViewerWindow::SpeedButton4Click()
{
    ReportErrors(messages_, [this] { moveRight(); });
}

void ViewerWindow::FormKeyUp(int key)
{
    ReportErrors(messages_, [this, key] {
        switch (key) {
        case Qt::Key_Right:
            moveRight();
            break;
        case Qt::Key_Left:
            moveLeft();
            break;
        case Qt::Key_Down:
            moveDown();
            break;
        case Qt::Key_Up:
            moveUp();
            break;
        case Qt::Key_PageUp:
            // The step changes only the move size; no pan change and no repaint follow.
            view_.MoveStep = StepAfterPageUp(view_.MoveStep);
            setPanelText(kStepPanel, QString::number(view_.MoveStep));
            break;
        case Qt::Key_PageDown:
            view_.MoveStep = StepAfterPageDown(view_.MoveStep);
            setPanelText(kStepPanel, QString::number(view_.MoveStep));
            break;
        default:
            break;
        }
        // Updated after every released key, handled or not.
        setPanelText(kPositionPanel, QStringLiteral("x:%1    y:%2").arg(view_.FirstCol).arg(view_.FirstRow));
        ensureViewBitmap();
        // Repaints the control even when no move happened, making the bitmap first if the window
        // has none yet.
        Image1->update();
    });
}

void ViewerWindow::Image1MouseDown(int x, int y)
{
    ReportErrors(messages_, [this, x, y] {
        // The press point, used by Image1MouseUp as the start of a drag.
        pressX_ = x;
        pressY_ = y;
    });
}

void ViewerWindow::Image1MouseUp(int x, int y)
{
    ReportErrors(messages_, [this, x, y] {
        if (!view_.projectOpen()) return;
        // The drag runs from the press point to the release point. When ApplyDrag refuses, nothing
        // is redrawn.
        if (!ApplyDrag(view_, x - pressX_, y - pressY_, boundX(), boundY())) return;
        redraw();
    });
}

// ---- Zoom ----

void ViewerWindow::showScale()
{
    // The scale text and the zoom items are kept in step after every level change.
    scalePanel_->setText(QString::fromStdString(ScaleText(view_.ZoomLevel)));
    enableZoomItems();
}

void ViewerWindow::zoomTo(int level, int x, int y)
{
    if (!view_.projectOpen()) return;
    // Example: wheeling out three notches from level 6 with a coarsest level of 7 goes to 7. A
    // target equal to the current level returns before anything changes.
    level = std::clamp(level, 0, coarsestLevel());
    if (level == view_.ZoomLevel) return;
    // The build starts before the first painting at an overview level, so its tiles can come in as
    // soon as possible.
    if (level > kCoarsestDecodedLevel) startOverview();
    ZoomTo(view_, level, x, y, Image1->width(), Image1->height());
    showScale();
    redraw();
}

void ViewerWindow::startOverview()
{
    // One build per opened project; openChosenProject resets overview_ for the next one.
    if (overview_) return;
    PyramidSource source;
    source.pictureFolder = view_.PicDirectory;
    source.tilesPerRow = view_.TilesPerRow;
    source.tileRows = view_.RowCount;
    source.firstRowNumber = RowNumberOfRow(1);
    source.blank = painter_.blankPicture(view_.PicDirectory);
    // Kept for paintOverview, which paints with the same blank picture the build was given.
    overviewBlank_ = source.blank;
    // The build's thread only posts; the tiles are taken here.
    const auto posted = [this] {
        QMetaObject::invokeMethod(
            this, [this] { takeOverviewTiles(); }, Qt::QueuedConnection);
    };
    // Builds levels 4 to 8, with a cache file derived from the project file's path.
    overview_ = std::make_unique<OverviewBuild>(std::move(source), kCoarsestDecodedLevel + 1, kCoarsestZoomLevel,
                                                OverviewCachePath(projectFile_), posted);
    // Building until the tiles have been taken here, even from the cache.
    showOverviewProgress(OverviewProgress());
}

void ViewerWindow::takeOverviewTiles()
{
    ReportErrors(messages_, [this] {
        // A post can arrive after a new project has reset overview_, and then there is nothing to
        // take.
        if (!overview_) return;
        OverviewProgress progress;
        std::vector<BuiltOverviewTile> tiles = overview_->take(&progress);
        // Most of a large project's tiles lie outside the view: no painting
        // for those.
        bool shows = false;
        for (BuiltOverviewTile& tile : tiles) {
            // Once one tile shows, ShowsInView is skipped for the rest, but every tile is still
            // added to the painter's overview.
            shows = shows ||
                    ShowsInView(tile.tile, view_.ZoomLevel, view_.PanX, view_.PanY, Image1->width(), Image1->height());
            painter_.overview().add(std::move(tile));
        }
        showOverviewProgress(progress);
        // Redraws only at overview levels; at decoded levels the new tiles wait until needed.
        if (shows && view_.ZoomLevel > kCoarsestDecodedLevel) redraw();
    });
}

void ViewerWindow::takeDecodedCells()
{
    ReportErrors(messages_, [this] {
        // Drawn in place, cell by cell: a view of thousands of cells is not
        // painted again for each batch.
        const QRegion drawn = painter_.takeDecoded(viewBitmap_);
        if (drawn.isEmpty()) return;
        showUndecodableTile();
        Image1->update(drawn);
    });
}

void ViewerWindow::showOverviewProgress(const OverviewProgress& progress)
{
    // 100LL keeps the product from overflowing int. Example: done 3 of 8 gives 37; a total of 0
    // gives 0.
    const int percent = progress.total > 0 ? static_cast<int>(100LL * progress.done / progress.total) : 0;
    if (progress.finished)
        overviewPanel_->clear();
    else if (!progress.checked)
        overviewPanel_->setText(QStringLiteral("Checking the overview"));
    else
        overviewPanel_->setText(QStringLiteral("Building the overview: %1 %").arg(percent));
}

void ViewerWindow::ZoomOutClick()
{
    // Zooms about the control's middle. Example: 680 x 406 gives the point 340, 203.
    ReportErrors(messages_, [this] { zoomTo(view_.ZoomLevel + 1, Image1->width() / 2, Image1->height() / 2); });
}

void ViewerWindow::ZoomInClick()
{
    ReportErrors(messages_, [this] { zoomTo(view_.ZoomLevel - 1, Image1->width() / 2, Image1->height() / 2); });
}

void ViewerWindow::Image1MouseWheel(int x, int y, int angle)
{
    ReportErrors(messages_, [this, x, y, angle] {
        // A notch is 120; finer wheels add up to one. Turning away from the
        // user zooms in, as map viewers do.
        constexpr int kNotch = 120;
        // Partial turns add up across events. Example: 60 and 60 make one notch. Division
        // truncates toward zero, so 150 gives one notch with 30 kept, and -240 gives -2, which
        // zooms out two levels.
        wheelAngle_ += angle;
        const int notches = wheelAngle_ / kNotch;
        if (notches == 0) return;
        wheelAngle_ -= notches * kNotch;
        zoomTo(view_.ZoomLevel - notches, x, y);
        // The point of the mosaic under the pointer may have changed, so the coordinates are shown
        // again.
        Image1MouseMove(x, y);
    });
}

void ViewerWindow::Image1MouseMove(int x, int y)
{
    ReportErrors(messages_, [this, x, y] {
        if (!view_.projectOpen() || !placement_) {
            coordinatesPanel_->clear();
            return;
        }
        // The middle of pixel (x, y).
        const MosaicPoint point = MosaicPointAt(view_, x + 0.5, y + 0.5);
        coordinatesPanel_->setText(QString::fromStdString(LatLonText(LatLonAt(*placement_, point))));
    });
}

void ViewerWindow::Image1MouseLeave()
{
    ReportErrors(messages_, [this] { coordinatesPanel_->clear(); });
}

void ViewerWindow::GoTo1Click()
{
    ReportErrors(messages_, [this] {
        if (!view_.projectOpen()) return;
        if (!placement_) {
            messages_.show(kGoToTitle, QStringLiteral("The project file does not say where on the earth it lies."));
            return;
        }
        // The dialog starts at the place in the middle of the view.
        const LatLon centre =
            LatLonAt(*placement_, MosaicPointAt(view_, Image1->width() / 2 + 0.5, Image1->height() / 2 + 0.5));
        // The text is split into the two fields. value() gives an empty string where a part is
        // missing.
        const QStringList shown = QString::fromStdString(LatLonText(centre)).split(QStringLiteral(", "));
        GoToDialog dialog(shown.value(0), shown.value(1), this);
        if (dialog.exec() != QDialog::Accepted) return;
        goTo(dialog.latitudeText(), dialog.longitudeText());
    });
}

void ViewerWindow::goTo(const QString& latitude, const QString& longitude)
{
    // Captures by reference, which holds because ReportErrors runs the lambda before goTo returns.
    ReportErrors(messages_, [&] {
        if (!view_.projectOpen() || !placement_) return;
        LatLon place;
        try {
            // A text StrToFloat cannot read ends in a message box, and the view stays where it
            // was.
            place.latitude = StrToFloat(latitude.toStdString());
            place.longitude = StrToFloat(longitude.toStdString());
        } catch (const ConversionError& error) {
            messages_.show(kGoToTitle, QString::fromStdString(error.what()));
            return;
        }
        const QString named = latitude.trimmed() + QStringLiteral(", ") + longitude.trimmed();
        // Off the map (or at a pole, where Mercator has no place) is outside
        // any project too.
        const bool onMap = std::abs(place.latitude) < 90 && std::abs(place.longitude) <= 180;
        if (!onMap || !OnMosaic(MosaicPointOf(*placement_, place), view_.TilesPerRow, view_.RowCount)) {
            messages_.show(kGoToTitle, named + QStringLiteral(" lies outside the project."));
            return;
        }
        // Centres the place in the control's middle at the current zoom level; the bounds may keep
        // it off-centre near the mosaic's edges.
        CentreOn(view_, MosaicPointOf(*placement_, place), Image1->width() / 2, Image1->height() / 2, Image1->width(),
                 Image1->height());
        redraw();
    });
}

} // namespace tessaro
