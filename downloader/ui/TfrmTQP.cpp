#include "TfrmTQP.h"

// Local
#include "AreaFile.h"
#include "Conversions.h"
#include "DefaultSavePath.h"
#include "DeliveredFiles.h"
#include "DownloadCommand.h"
#include "DownloadEventPump.h"
#include "DownloadProgress.h"
#include "ErrorReport.h"
#include "HelpWindow.h"
#include "IniFile.h"
#include "OptionsFile.h"
#include "ProjectFile.h"
#include "ProjectPaths.h"
#include "Settings.h"
#include "ShapeFields.h"
#include "TfrmOpt.h"
#include "TfrmSelarea.h"
#include "Tfrmabout.h"
#include "UpDown.h"

// Qt
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QStatusBar>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace tessaro {

namespace {

constexpr int kClientWidth = 511;
constexpr int kClientHeight = 504;
constexpr int kPanelWidths[TfrmTQP::kStatusPanelCount] = {50, 135, 85, 85, 50};
// While a job runs, the memo and the progress are brought up to date at most
// this often: each update repaints them, which on a real display costs more
// than the tiles of the time between.
constexpr std::chrono::milliseconds kDisplayInterval{200};
// The status bar is painted at once at most this often during a job.
constexpr std::chrono::milliseconds kStatusRepaintInterval{100};
// The log memo keeps at most this many of the newest lines.
constexpr int kMemoLines = 10000;

// A count in at most five characters: 99999, 123k, 1.2M, 11M.
std::string ShortCount(long long count)
{
    char text[32];
    if (count < 100000)
        std::snprintf(text, sizeof text, "%lld", count);
    else if (count < 1000000)
        std::snprintf(text, sizeof text, "%lldk", count / 1000);
    else if (count < 10000000)
        std::snprintf(text, sizeof text, "%.1fM", static_cast<double>(count / 100000) / 10);
    else
        std::snprintf(text, sizeof text, "%lldM", count / 1000000);
    return text;
}

// A time left in at most six characters: 42s, 3m05s, 4h42m; "?" when it is
// not known yet.
std::string ShortDuration(double seconds)
{
    if (!(seconds >= 0) || seconds > 1e8) return "?";
    const long long whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (whole < 60)
        std::snprintf(text, sizeof text, "%llds", whole);
    else if (whole < 3600)
        std::snprintf(text, sizeof text, "%lldm%02llds", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lldh%02lldm", whole / 3600, whole / 60 % 60);
    return text;
}

// "1234/1600 650/s 2s": tiles done of those expected, tiles a second, time
// left. The status bar has little room right of panel 3; the label's tool tip
// and accessible name say it in words.
std::string ProgressText(const JobProgress& progress)
{
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.0f/s", progress.tilesPerSecond);
    return ShortCount(progress.done) + "/" + ShortCount(progress.estimated) + " " + rate + " " +
           ShortDuration(progress.secondsLeft);
}

const QString kDownloadCaption = QStringLiteral("&Download");

// A typed name of a missing project is taken as it is: the field then names
// it, and reading it finds nothing.
const FileRequest kOpenProjectRequest{FileRequest::Mode::OpenAny, QStringLiteral("Open"),
                                      QStringLiteral("Satellite Image file (*.tqp)"), QString()};

const FileRequest kAreaFileRequest{FileRequest::Mode::OpenExisting, QStringLiteral("Area from file"),
                                   QStringLiteral("Areas (*.geojson *.json *.kml *.gpx)"), QString()};

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

QLabel* boldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* labelFor(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

// Swallows the mouse press that Qt is about to deliver, then goes; it is
// gone at the next turn of the event loop in any case.
class PendingPressDropper : public QObject {
public:
    PendingPressDropper()
    {
        qApp->installEventFilter(this);
        QTimer::singleShot(0, this, [this] { deleteLater(); });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick) return false;
        qApp->removeEventFilter(this);
        return true;
    }
};

void DropPendingMousePress()
{
    new PendingPressDropper;
}

} // namespace

TfrmTQP::TfrmTQP(const QString& programFolder, const WindowServices& services, QWidget* parent)
    : QMainWindow(parent), programFolder_(programFolder), services_(services),
      optionsFile_(OptionsFileLocation(programFolder.toStdString()))
{
    setObjectName(QStringLiteral("frmTQP"));
    setWindowTitle(QStringLiteral("Tessaro"));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/tessaro.png")));
    // A fixed single border with minimize and close buttons only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    buildControls();
    buildMenus();
    setFocusOrder();

    // The client area (everything below the menu bar) is 511 x 504.
    setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    eventPump_ = new DownloadEventPump([this] { deliverJobEvents(); }, this);
    command_ = std::make_unique<DownloadCommand>(*this, optionsFile(), [pump = eventPump_] { pump->wake(); });
    Button1->setFocus();
    FormCreate();
}

TfrmTQP::~TfrmTQP()
{
    // A job still running ends before the window it reports to.
    command_.reset();
}

QUrl TfrmTQP::manualUrl() const
{
    return QUrl::fromLocalFile(QString::fromStdString(DeliveredFilePath(programFolder_.toStdString(), "tessaro.html")));
}

HelpWindow* TfrmTQP::helpWindow() const
{
    return OwnWindowOfPage(this, manualUrl());
}

void TfrmTQP::buildControls()
{
    auto* client = new QWidget(this);
    setCentralWidget(client);
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(8, 6, 8, 4);
    column->setSpacing(6);

    // Banner: 309 x 85 in a white, sunken frame.
    auto* banner = new QLabel(client);
    banner->setObjectName(QStringLiteral("Image1"));
    banner->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    banner->setLineWidth(1);
    banner->setAutoFillBackground(true);
    QPalette white = banner->palette();
    white.setColor(QPalette::Window, Qt::white);
    banner->setPalette(white);
    banner->setPixmap(QPixmap(QStringLiteral(":/pictures/banner.png")));
    banner->setAlignment(Qt::AlignCenter);
    banner->setFixedSize(309 + 2 * banner->frameWidth(), 85 + 2 * banner->frameWidth());
    column->addWidget(banner, 0, Qt::AlignHCenter);

    // Project name row.
    auto* projectRow = new QHBoxLayout;
    Edit7 = new QLineEdit(QStringLiteral("MyProject.tqp"), client);
    Edit7->setObjectName(QStringLiteral("Edit7"));
    auto* projectLabel = boldLabel(QStringLiteral("Project Name"), client);
    projectLabel->setBuddy(Edit7);
    Button2 = new QPushButton(QStringLiteral("Open Project..."), client);
    Button2->setObjectName(QStringLiteral("Button2"));
    projectRow->addWidget(projectLabel);
    projectRow->addWidget(Edit7, 1);
    projectRow->addWidget(Button2);
    column->addLayout(projectRow);

    // Area panel.
    auto* area = new QFrame(client);
    area->setObjectName(QStringLiteral("Panel1"));
    area->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(5);

    auto makeCoordinate = [area](const char* name) {
        auto* edit = new CoordinateEdit(area);
        edit->setObjectName(QLatin1String(name));
        return edit;
    };
    Edit3 = makeCoordinate("Edit3");
    Edit1 = makeCoordinate("Edit1");
    Edit2 = makeCoordinate("Edit2");
    Edit4 = makeCoordinate("Edit4");
    grid->addWidget(labelFor(QStringLiteral("Top Latitude"), Edit3, area), 0, 0);
    grid->addWidget(Edit3, 0, 1);
    grid->addWidget(labelFor(QStringLiteral("Bottom Latitude"), Edit1, area), 0, 2);
    grid->addWidget(Edit1, 0, 3);
    grid->addWidget(labelFor(QStringLiteral("Left Longitude"), Edit2, area), 1, 0);
    grid->addWidget(Edit2, 1, 1);
    grid->addWidget(labelFor(QStringLiteral("Right Longitude"), Edit4, area), 1, 2);
    grid->addWidget(Edit4, 1, 3);

    SpeedButton1 = new QToolButton(area);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("Sel Area"));
    SpeedButton1->setIcon(QIcon(QStringLiteral(":/pictures/selarea.png")));
    SpeedButton1->setIconSize(QSize(32, 32));
    SpeedButton1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    grid->addWidget(SpeedButton1, 0, 4, 2, 1);

    Edit6 = new QLineEdit(area);
    Edit6->setObjectName(QStringLiteral("Edit6"));
    UpDown1 = new UpDown(Edit6, kLowestDownloadZoom, kDeepestDownloadZoom, 13, area);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    auto* zoom = new QHBoxLayout;
    zoom->setSpacing(0);
    zoom->addWidget(Edit6, 1);
    zoom->addWidget(UpDown1);
    grid->addWidget(labelFor(QStringLiteral("Zoom scale(1-20)"), Edit6, area), 2, 0);
    grid->addLayout(zoom, 2, 1);

    Edit5 = new QLineEdit(area);
    Edit5->setObjectName(QStringLiteral("Edit5"));
    Edit5->setReadOnly(true);
    Edit5->setEnabled(false);
    QPalette countColours = Edit5->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        countColours.setColor(group, QPalette::Base, Qt::white);
        countColours.setColor(group, QPalette::Text, Qt::red);
    }
    Edit5->setPalette(countColours);
    grid->addWidget(labelFor(QStringLiteral("Downloaded Pic"), Edit5, area), 2, 2);
    grid->addWidget(Edit5, 2, 3);

    Edit8 = new QLineEdit(DefaultSavePath(), area);
    Edit8->setObjectName(QStringLiteral("Edit8"));
    Button3 = new QPushButton(QStringLiteral("..."), area);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->setFixedWidth(Button3->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
    auto* save = new QHBoxLayout;
    save->addWidget(Edit8, 1);
    save->addWidget(Button3);
    grid->addWidget(labelFor(QStringLiteral("Path to Save"), Edit8, area), 3, 0);
    grid->addLayout(save, 3, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    column->addWidget(area);

    // "Log Information" row with the Download button, then the log memo.
    Memo1 = new QPlainTextEdit(client);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next control, as in every other field of the window.
    Memo1->setTabChangesFocus(true);
    QPalette teal = Memo1->palette();
    teal.setColor(QPalette::Text, QColor(0x00, 0x80, 0x80));
    Memo1->setPalette(teal);
    auto* logRow = new QHBoxLayout;
    auto* logLabel = boldLabel(QStringLiteral("Log Information"), client);
    logLabel->setBuddy(Memo1);
    Button1 = new QPushButton(kDownloadCaption, client);
    Button1->setObjectName(QStringLiteral("Button1"));
    // The job's estimate of its tiles, beside the memo's heading.
    EstimateLabel1 = new QLabel(client);
    EstimateLabel1->setObjectName(QStringLiteral("EstimateLabel1"));
    logRow->addWidget(logLabel);
    logRow->addSpacing(12);
    logRow->addWidget(EstimateLabel1, 1);
    logRow->addWidget(Button1);
    column->addLayout(logRow);
    column->addWidget(Memo1, 1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    for (int i = 0; i < kStatusPanelCount; ++i) {
        panels_[i] = new QLabel(StatusBar1);
        panels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panels_[i]->setFixedWidth(kPanelWidths[i]);
        StatusBar1->addWidget(panels_[i]);
    }
    // While a job runs, its progress bar stands in panel 0's place and the
    // tiles, rate and time left in panel 4's and beyond; panels 1 to 3 stay
    // where they are.
    ProgressBar1 = new QProgressBar(StatusBar1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setFixedWidth(kPanelWidths[0]);
    ProgressBar1->setTextVisible(true);
    ProgressBar1->setAccessibleName(QStringLiteral("Download progress"));
    ProgressBar1->hide();
    StatusBar1->insertWidget(0, ProgressBar1);
    ProgressText1 = new QLabel(StatusBar1);
    ProgressText1->setObjectName(QStringLiteral("ProgressText1"));
    ProgressText1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // A size smaller than the panels' texts, so that the figures fit in the
    // room right of panel 3.
    QFont small = ProgressText1->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    ProgressText1->setFont(small);
    ProgressBar1->setFont(small);
    ProgressText1->hide();
    StatusBar1->addWidget(ProgressText1, 1);
    setStatusBar(StatusBar1);

    // The memo shows the newest lines only: a job of millions of tiles must
    // not keep millions of lines in memory. The log file keeps them all.
    Memo1->setMaximumBlockCount(kMemoLines);

    connect(Button1, &QPushButton::clicked, this, &TfrmTQP::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmTQP::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TfrmTQP::Button3Click);
    connect(SpeedButton1, &QToolButton::clicked, this, &TfrmTQP::SpeedButton1Click);
    connect(Edit3, &CoordinateEdit::exited, this, &TfrmTQP::Edit3Exit);
    connect(Edit1, &CoordinateEdit::exited, this, &TfrmTQP::Edit1Exit);
    connect(Edit2, &CoordinateEdit::exited, this, &TfrmTQP::Edit2Exit);
    connect(Edit4, &CoordinateEdit::exited, this, &TfrmTQP::Edit4Exit);
    // A rectangle typed by hand is the area from now on, not the shape whose
    // bounding box the fields held.
    for (CoordinateEdit* edit : {Edit3, Edit1, Edit2, Edit4})
        connect(edit, &QLineEdit::textEdited, this, [this] { areaShape_.reset(); });
}

void TfrmTQP::buildMenus()
{
    QMenuBar* bar = menuBar();
    auto add = [this](QMenu* menu, const QString& caption, void (TfrmTQP::*handler)()) {
        QAction* action = menu->addAction(caption);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };

    QMenu* file = bar->addMenu(QStringLiteral("File"));
    OpenProject1 = add(file, QStringLiteral("Open Project..."), &TfrmTQP::Button2Click);
    AreaFromFile1 = add(file, QStringLiteral("Area from file\u2026"), &TfrmTQP::AreaFromFile1Click);
    file->addSeparator();
    Close1 = add(file, QStringLiteral("Close"), &TfrmTQP::Close1Click);

    QMenu* options = bar->addMenu(QStringLiteral("Options"));
    SetDownloadDirectory1 = add(options, QStringLiteral("Options..."), &TfrmTQP::SetDownloadDirectory1Click);

    QMenu* tools = bar->addMenu(QStringLiteral("Tools"));
    ViewImage1 = add(tools, QStringLiteral("View Image"), &TfrmTQP::ViewImage1Click);
    tools->addSeparator();
    CombineImages1 = add(tools, QStringLiteral("Combine Images..."), &TfrmTQP::CombineImages1Click);

    QMenu* help = bar->addMenu(QStringLiteral("Help"));
    TessaroHelp1 = add(help, QStringLiteral("Tessaro Help"), &TfrmTQP::TessaroHelp1Click);
    QMenu* web = help->addMenu(QStringLiteral("Tessaro on the web"));
    echnicalSupport1 = add(web, QStringLiteral("Technical Support"), &TfrmTQP::echnicalSupport1Click);
    help->addSeparator();
    About2 = add(help, QStringLiteral("About Tessaro..."), &TfrmTQP::About2Click);
}

void TfrmTQP::setFocusOrder()
{
    const QWidget* order[] = {Button1, Memo1, Edit7, Edit3, Edit1, Edit2, Edit4, Edit6, Edit8, Button3, Button2};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(const_cast<QWidget*>(order[i]), const_cast<QWidget*>(order[i + 1]));
}

void TfrmTQP::FormCreate()
{
    ReportErrors(services_.messages, [this] { readOptionsFile(); });
}

void TfrmTQP::readOptionsFile()
{
    const IniFile options(optionsFile());
    UpDown1->setPosition(StrToInt(options.readString(optionsfile::kMain, optionsfile::kScale, "13")));
    Edit8->setText(qs(options.readString(optionsfile::kMain, optionsfile::kSavePath, DefaultSavePath().toStdString())));
    Edit7->setText(qs(options.readString(optionsfile::kMain, optionsfile::kProjectName, "MyProject.tqp")));
}

// --- Download -------------------------------------------------------------

void TfrmTQP::Button1Click()
{
    // "&Download" starts a job, "&Stop" stops it: the command knows which.
    ReportErrors(services_.messages, [&] { command_->click(downloadFields(), areaShape_); });
    showPendingDisplay();
    showPendingPanelTexts();
}

DownloadFields TfrmTQP::downloadFields() const
{
    const auto text = [](const QLineEdit* edit) { return edit->text().toStdString(); };
    return DownloadFields{text(Edit3), text(Edit2), text(Edit1), text(Edit4), text(Edit7), text(Edit8), text(Edit6)};
}

bool TfrmTQP::downloading() const
{
    return command_ && command_->running();
}

void TfrmTQP::deliverJobEvents()
{
    ReportErrors(services_.messages, [this] { command_->deliver(); });
    showPendingPanelTexts();
    if (std::chrono::steady_clock::now() - lastDisplay_ >= kDisplayInterval) showPendingDisplay();
}

void TfrmTQP::closeEvent(QCloseEvent* event)
{
    if (downloading()) {
        // Closing stops the job: its whole tiles stay, its files and account
        // are written, and the program ends.
        if (!services_.messages.confirm(QStringLiteral("Tessaro"),
                                        QStringLiteral("A download is running. Stop it and close Tessaro?"))) {
            event->ignore();
            return;
        }
        command_->stopAndWait();
    }
    QMainWindow::closeEvent(event);
}

// --- Coordinate fields ----------------------------------------------------

void TfrmTQP::checkCoordinateRange(CoordinateEdit* edit, CoordinateKind kind, bool keepRefusedText)
{
    // The focus also leaves a field when another control is clicked; the
    // press is then on its way to that control.
    const bool leftByMousePress = QGuiApplication::mouseButtons() != Qt::NoButton;
    bool boxShown = true;
    ReportErrors(services_.messages, [&] {
        const QString text = edit->text();
        if (text.trimmed().isEmpty()) {
            boxShown = false;
            return;
        }
        if (CoordinateInRange(kind, StrToFloat(text.toStdString()))) {
            boxShown = false;
            return;
        }
        services_.messages.show(QStringLiteral("Warning"), kind == CoordinateKind::Latitude
                                                               ? QStringLiteral("Latitude must between -90~90")
                                                               : QStringLiteral("Longitude must between -180~180"));
        edit->setFocus(Qt::OtherFocusReason);
        if (!keepRefusedText) edit->clear();
    });
    // After a box the click that left the field must not go on to press the
    // other control: its release went to the box, so the control would stay
    // pressed, and a Download click would start a job over a refused value.
    if (boxShown && leftByMousePress) DropPendingMousePress();
}

void TfrmTQP::Edit3Exit()
{
    checkCoordinateRange(Edit3, CoordinateKind::Latitude, false);
}
void TfrmTQP::Edit1Exit()
{
    checkCoordinateRange(Edit1, CoordinateKind::Latitude, false);
}
void TfrmTQP::Edit2Exit()
{
    checkCoordinateRange(Edit2, CoordinateKind::Longitude, false);
}
void TfrmTQP::Edit4Exit()
{
    checkCoordinateRange(Edit4, CoordinateKind::Longitude, true);
}

// --- Commands -------------------------------------------------------------

void TfrmTQP::Button2Click()
{
    ReportErrors(services_.messages, [this] {
        if (const std::optional<QString> picked = services_.fileDialogs.chooseFile(this, kOpenProjectRequest))
            Edit7->setText(*picked);
        // Read whatever the field names now, picked or not: a cancelled
        // dialog still opens the project named in the field.
        readProjectFile(Edit7->text());
    });
}

void TfrmTQP::readProjectFile(const QString& name)
{
    // A relative name is looked up in the working folder.
    if (!QFileInfo(name).isFile()) return;
    namespace pf = projectfile;
    try {
        const IniFile project(name.toStdString());
        Edit7->setText(qs(project.readString(pf::kMain, pf::kProject, "")));
        Edit8->setText(qs(project.readString(pf::kMain, pf::kSaveDirectory, "")));
        UpDown1->setPosition(StrToInt(project.readString(pf::kMain, pf::kScale, "13")));
        Edit3->setText(qs(project.readString(pf::kArea, pf::kTopLatitude, "")));
        Edit1->setText(qs(project.readString(pf::kArea, pf::kBottomLatitude, "")));
        Edit2->setText(qs(project.readString(pf::kArea, pf::kLeftLongitude, "")));
        Edit4->setText(qs(project.readString(pf::kArea, pf::kRightLongitude, "")));
        // The fields hold the shape's bounding box; a shape file that cannot
        // be read leaves the rectangle, as a project read halfway does.
        std::string ignored;
        areaShape_ = ReadProjectShape(name.toStdString(), ignored);
    } catch (const std::exception&) {
        // A project that cannot be read to the end keeps what was copied so
        // far; opening it is not worth a message.
    }
}

void TfrmTQP::AreaFromFile1Click()
{
    ReportErrors(services_.messages, [this] {
        const std::optional<QString> picked = services_.fileDialogs.chooseFile(this, kAreaFileRequest);
        if (!picked) return;
        const std::string path = picked->toStdString();
        std::string problem;
        std::optional<AreaShape> shape;
        if (const std::optional<AreaGeometry> geometry = ReadAreaGeometry(path, problem)) {
            double metres = kDefaultCorridorMetres;
            // Asked only of lines: a polygon is the area as it is.
            if (!geometry->lines.empty()) {
                QInputDialog width(this);
                width.setWindowTitle(QStringLiteral("Corridor width"));
                width.setLabelText(QStringLiteral("The file holds lines. How far on each side of them should the "
                                                  "area reach, in metres?"));
                width.setInputMode(QInputDialog::DoubleInput);
                width.setDoubleDecimals(0);
                width.setDoubleRange(1, kWidestCorridorMetres);
                width.setDoubleValue(kDefaultCorridorMetres);
                if (width.exec() != QDialog::Accepted) return;
                metres = width.doubleValue();
            }
            shape = AreaOfGeometry(*geometry, metres, path, problem);
        }
        if (!shape) {
            services_.messages.show(QStringLiteral("Error"), qs(problem));
            return;
        }
        setAreaShape(std::move(shape));
    });
}

void TfrmTQP::setAreaShape(std::optional<AreaShape> shape)
{
    if (!shape || shape->empty()) {
        areaShape_.reset();
        return;
    }
    const BoundsTexts bounds = BoundsFieldTexts(ShapeBounds(*shape));
    Edit3->setText(qs(bounds.top));
    Edit1->setText(qs(bounds.bottom));
    Edit2->setText(qs(bounds.left));
    Edit4->setText(qs(bounds.right));
    areaShape_ = std::move(shape);
}

void TfrmTQP::Button3Click()
{
    ReportErrors(services_.messages, [this] {
        Edit8->setText(services_.fileDialogs
                           .chooseFolder(this, QStringLiteral("Select Path to Save"), ParentFolderOf(Edit8->text()))
                           .value_or(QString()));
    });
}

void TfrmTQP::SpeedButton1Click()
{
    const SelectedArea area = ShowSelectAreaWindow(this, CoordinateFields{Edit3, Edit2, Edit1, Edit4}, optionsFile(),
                                                   programFolder_.toStdString());
    // A polygon drawn on the map is the area from now on; a rectangle marked
    // there makes the fields' rectangle the area again.
    if (area.taken) setAreaShape(area.shape);
}

void TfrmTQP::Close1Click()
{
    close();
}

void TfrmTQP::SetDownloadDirectory1Click()
{
    ReportErrors(services_.messages, [this] {
        // "Test" in the dialog fetches the tile under the middle of the area.
        const TilePoint testPoint =
            TilePointOfArea(Edit3->text(), Edit1->text(), Edit2->text(), Edit4->text(), Edit6->text());
        auto* frmOpt = new TfrmOpt(optionsFile(), services_.messages, services_.fileDialogs, testPoint, this);
        frmOpt->setAttribute(Qt::WA_DeleteOnClose);
        frmOpt->Edit2->setEnabled(true);
        frmOpt->UpDown1->setEnabled(true);
        // Read again after "Ok" and after "Cancel" alike.
        connect(frmOpt, &QDialog::finished, this,
                [this] { ReportErrors(services_.messages, [this] { readOptionsFile(); }); });
        openWindowModal(frmOpt);
    });
}

void TfrmTQP::ViewImage1Click()
{
    ReportErrors(services_.messages,
                 [this] { services_.shell.startProgram(programFolder_ + QStringLiteral("/glimpr")); });
}

void TfrmTQP::CombineImages1Click()
{
    ReportErrors(services_.messages,
                 [this] { services_.shell.startProgram(programFolder_ + QStringLiteral("/stitchr")); });
}

void TfrmTQP::TessaroHelp1Click()
{
    ReportErrors(services_.messages, [this] {
        OpenPage(services_.shell, services_.messages, manualUrl(), this,
                 {QStringLiteral("Tessaro Help"), QStringLiteral("The manual was not found: %1")});
    });
}

void TfrmTQP::echnicalSupport1Click()
{
    ReportErrors(services_.messages, [this] {
        OpenPage(services_.shell, services_.messages, SiteUrl(siteAddress()), this, SupportPageWindow());
    });
}

void TfrmTQP::About2Click()
{
    ReportErrors(services_.messages, [this] {
        auto* frmabout = new Tfrmabout(siteAddress(), services_.shell, services_.messages, this);
        frmabout->setAttribute(Qt::WA_DeleteOnClose);
        openWindowModal(frmabout);
    });
}

void TfrmTQP::openWindowModal(QDialog* dialog)
{
    // Modal over this window but without an event loop of its own: a
    // download job runs inside the Download click and handles this window's
    // events in its scan, which a nested loop would hold until the dialog
    // closed.
    dialog->open();
}

QString TfrmTQP::siteAddress() const
{
    return qs(ReadSiteAddress(optionsFile(), programFolder_.toStdString()));
}

// --- DownloadWindow -------------------------------------------------------

void TfrmTQP::setButtonCaption(const std::string& caption)
{
    Button1->setText(qs(caption));
}

void TfrmTQP::clearLog()
{
    pendingLines_.clear();
    Memo1->clear();
}

void TfrmTQP::addLogLine(const std::string& line)
{
    // After the workers' lines that came before it.
    showPendingLines();
    Memo1->appendPlainText(qs(line));
}

void TfrmTQP::addLogLines(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        if (!pendingLines_.empty()) pendingLines_ += '\n';
        pendingLines_ += line;
    }
    if (displayIsDue()) showPendingDisplay();
}

bool TfrmTQP::displayIsDue() const
{
    return !downloading() || std::chrono::steady_clock::now() - lastDisplay_ >= kDisplayInterval;
}

void TfrmTQP::showPendingLines()
{
    if (pendingLines_.empty()) return;
    // One append for all of them: appending costs a layout each time.
    Memo1->appendPlainText(qs(pendingLines_));
    pendingLines_.clear();
}

void TfrmTQP::showPendingDisplay()
{
    lastDisplay_ = std::chrono::steady_clock::now();
    showPendingLines();
    if (pendingProgress_) {
        const JobProgress progress = *pendingProgress_;
        pendingProgress_.reset();
        applyProgress(progress);
    }
}

void TfrmTQP::setDownloadedCountText(const std::string& text)
{
    Edit5->setText(qs(text));
}

void TfrmTQP::setStatusPanelText(int panel, const std::string& text)
{
    if (panel >= 0 && panel < kStatusPanelCount) pendingPanelTexts_[panel] = qs(text);
}

void TfrmTQP::showPendingPanelTexts() const
{
    for (int panel = 0; panel < kStatusPanelCount; ++panel) {
        if (!pendingPanelTexts_[panel]) continue;
        panels_[panel]->setText(*pendingPanelTexts_[panel]);
        pendingPanelTexts_[panel].reset();
    }
}

QLabel* TfrmTQP::statusPanel(int panel) const
{
    showPendingPanelTexts();
    return panels_[panel];
}

void TfrmTQP::repaintStatusBar()
{
    // The job asks each time a worker has freed its place, that is for
    // nearly every tile of a busy job; painting there and then, with its trip
    // to the display, would cost more than the tile. At most every 100 ms
    // the bar is painted at once; in between its texts wait for the window's
    // next handling of its events, at most 20 ms away.
    const auto now = std::chrono::steady_clock::now();
    if (now - lastStatusRepaint_ < kStatusRepaintInterval) return;
    lastStatusRepaint_ = now;
    showPendingPanelTexts();
    StatusBar1->repaint();
}

void TfrmTQP::showMessage(const std::string& text, const std::string& title)
{
    showPendingDisplay();
    showPendingPanelTexts();
    services_.messages.show(qs(title), qs(text));
}

void TfrmTQP::showWarning(const std::string& text)
{
    showPendingDisplay();
    showPendingPanelTexts();
    services_.messages.warning(qs(text));
}

bool TfrmTQP::askYesNo(const std::string& text, const std::string& title)
{
    showPendingDisplay();
    showPendingPanelTexts();
    return services_.messages.ask(qs(title), qs(text));
}

void TfrmTQP::reportError(const std::string& text)
{
    showPendingDisplay();
    showPendingPanelTexts();
    services_.messages.reportError(qs(text));
}

void TfrmTQP::showProgress(const JobProgress& progress)
{
    if (progress.running) {
        pendingProgress_ = progress;
        if (displayIsDue()) showPendingDisplay();
        return;
    }
    // The end: the memo first, then the progress goes.
    pendingProgress_.reset();
    showPendingDisplay();
    applyProgress(progress);
}

void TfrmTQP::applyProgress(const JobProgress& progress)
{
    EstimateLabel1->setText(qs(progress.estimate));
    if (!progress.running) {
        ProgressBar1->hide();
        ProgressText1->hide();
        panels_[0]->show();
        panels_[4]->show();
        ProgressText1->clear();
        EstimateLabel1->clear();
        setWindowTitle(QStringLiteral("Tessaro"));
        return;
    }
    const long long estimated = std::max<long long>(1, progress.estimated);
    const int percent = static_cast<int>(std::min<long long>(100, progress.done * 100 / estimated));
    // QProgressBar counts in int: per mille of the estimate.
    ProgressBar1->setRange(0, 1000);
    ProgressBar1->setValue(static_cast<int>(std::min<long long>(1000, progress.done * 1000 / estimated)));
    ProgressBar1->setFormat(QStringLiteral("%1 %").arg(percent));
    panels_[0]->hide();
    panels_[4]->hide();
    ProgressBar1->show();
    ProgressText1->setText(qs(ProgressText(progress)));
    // The whole figures, for a reader and for a text that does not fit.
    const QString whole = QStringLiteral("%1 of %2 tiles, %3 tiles a second, %4 left")
                              .arg(progress.done)
                              .arg(progress.estimated)
                              .arg(progress.tilesPerSecond, 0, 'f', 1)
                              .arg(qs(DurationText(progress.secondsLeft)));
    ProgressText1->setToolTip(whole);
    ProgressText1->setAccessibleName(whole);
    ProgressText1->show();
    setWindowTitle(QStringLiteral("Tessaro – %1 %").arg(percent));
}

} // namespace tessaro
