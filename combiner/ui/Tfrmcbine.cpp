#include "Tfrmcbine.h"

#include "CombineInterruption.h"
#include "CombineJob.h"
#include "CombinePlan.h"
#include "DefaultSavePath.h"
#include "ErrorReport.h"
#include "EventPump.h"
#include "FileDialogs.h"
#include "Messages.h"
#include "OutputFormats.h"
#include "UpDown.h"

// Qt
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>

#include <algorithm>
#include <variant>

namespace tessaro {

namespace {

// The combine command replaces an existing output file itself, so the save
// dialog never asks about one; the ".bmp" is added by the command, not here.
// The filter is the chosen output format's.
const FileRequest kProjectRequest{FileRequest::Mode::OpenExisting, QString(),
                                  QStringLiteral("Satellite Image Project (*.tqp)"), QStringLiteral("tqp")};
const FileRequest kImageRequest{FileRequest::Mode::Save, QString(), QString(), QString()};

MosaicWriterOptions writerOptionsFor(const QString& programFolder)
{
    MosaicWriterOptions options;
    options.programFolder = programFolder.toStdString();
    return options;
}

// The window's labels are bold and sized to their text, so that no platform
// font clips them. A label that the platform's font makes too wide for the
// room before its field moves left rather than run under the field.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int left, int top, int fieldLeft)
{
    constexpr int gap = 3;
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->adjustSize();
    if (fieldLeft > 0 && left + label->width() > fieldLeft - gap)
        left = std::max(gap, fieldLeft - gap - label->width());
    label->move(left, top);
    return label;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(left, top, width, height);
    return edit;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, int left, int top, int width,
                        int height)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAccessibleName(caption);
    // Wider than asked when the platform's font needs it, never clipped.
    button->setGeometry(left, top, std::max(width, button->sizeHint().width()), height);
    return button;
}

} // namespace

Tfrmcbine::Tfrmcbine(Messages& messages, FileDialogs& dialogs, const QString& programFolder, QWidget* parent)
    : QWidget(parent), messages_(messages), dialogs_(dialogs), writerOptions_(writerOptionsFor(programFolder)),
      dialogFolder_(DefaultSavePath()), events_([this] { pump_->wake(); })
{
    setObjectName(QStringLiteral("frmcbine"));
    setWindowTitle(QStringLiteral("Combine Image"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QFont font = this->font();
    font.setPointSize(8);
    setFont(font);
    setFixedSize(479, 417);

    buildBanner();
    buildFields();
    buildFormatChoice();
    buildStatusBar();

    pump_ = new EventPump([this] { deliverJobEvents(); }, this);

    connect(Button1, &QPushButton::clicked, this, &Tfrmcbine::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tfrmcbine::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &Tfrmcbine::Button3Click);
    connect(formatChoice_, qOverload<int>(&QComboBox::currentIndexChanged), this, &Tfrmcbine::formatChosen);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void Tfrmcbine::buildBanner()
{
    auto* Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(2);
    Panel1->setGeometry(88, 5, 312, 89);
    auto* Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    // The banner at its own size, 308 x 84: never stretched.
    Image1->setPixmap(QPixmap(QStringLiteral(":/stitchr/images/banner.png")));
    Image1->setGeometry(2, 2, 308, 84);
}

void Tfrmcbine::buildFields()
{
    QLabel* Label2 = makeLabel(this, "Label2", QStringLiteral("Project Name"), 56, 112, 144);
    Edit1 = makeEdit(this, "Edit1", 144, 104, 201, 21);
    Button2 = makeButton(this, "Button2", QStringLiteral("Open Project..."), 352, 100, 89, 25);

    QLabel* Label3 = makeLabel(this, "Label3", QStringLiteral("Combine Image name"), 16, 143, 144);
    Edit2 = makeEdit(this, "Edit2", 144, 136, 201, 21);
    Button3 = makeButton(this, "Button3", QStringLiteral("Save Image as..."), 352, 132, 97, 25);

    QLabel* Label4 = makeLabel(this, "Label4", QStringLiteral("Max Combine Size(M)"), 14, 172, 144);
    Edit3 = makeEdit(this, "Edit3", 144, 168, 57, 21);
    Edit3->setReadOnly(true);
    UpDown1 = new UpDown(Edit3, 250, 2000, 1000, this);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    UpDown1->setFixedSize(15, 21);
    UpDown1->move(201, 168);
    UpDown1->setStep(10);
    UpDown1->setThousands(true);
    UpDown1->setArrowKeys(true);

    Button1 = makeButton(this, "Button1", QStringLiteral("Combine Images..."), 352, 180, 97, 25);

    QLabel* Label1 = makeLabel(this, "Label1", QStringLiteral("Log Information"), 16, 208, 0);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(16, 224, 441, 161);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont memoFont = Memo1->font();
    memoFont.setPointSize(10);
    Memo1->setFont(memoFont);
    QPalette memoPalette = Memo1->palette();
    memoPalette.setColor(QPalette::Text, QColor(0x00, 0x80, 0x80)); // teal
    Memo1->setPalette(memoPalette);

    Label2->setBuddy(Edit1);
    Label3->setBuddy(Edit2);
    Label4->setBuddy(Edit3);
    Label1->setBuddy(Memo1);
}

// The output format and the coarsest zoom of the tile pyramids, in the room
// right of the size field.
void Tfrmcbine::buildFormatChoice()
{
    formatChoice_ = new QComboBox(this);
    formatChoice_->setObjectName(QStringLiteral("FormatChoice"));
    formatChoice_->setAccessibleName(QStringLiteral("Output format"));
    for (const OutputFormat& format : OutputFormats())
        formatChoice_->addItem(QString::fromLatin1(format.caption));
    formatChoice_->setGeometry(222, 168, 123, 21);
    QLabel* minZoomLabel = makeLabel(this, "MinZoomLabel", QStringLiteral("Min zoom"), 222, 196, 0);
    minZoom_ = new QSpinBox(this);
    minZoom_->setObjectName(QStringLiteral("MinZoom"));
    minZoom_->setRange(-1, 30);
    minZoom_->setValue(-1);
    minZoom_->setSpecialValueText(QStringLiteral("auto"));
    minZoom_->setGeometry(minZoomLabel->x() + minZoomLabel->width() + 4, 192, 60, 21);
    minZoomLabel->setBuddy(minZoom_);
}

void Tfrmcbine::buildStatusBar()
{
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setGeometry(0, 397, 479, 20);
    auto* statusPanel0 = new QLabel(QStringLiteral("Curent File name:"), StatusBar1);
    statusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    statusPanel0->setMinimumWidth(std::max(90, statusPanel0->sizeHint().width()));
    statusPanel1_ = new QLabel(StatusBar1);
    statusPanel1_->setObjectName(QStringLiteral("StatusPanel1"));
    statusPanel1_->setMinimumWidth(175);
    StatusBar1->addWidget(statusPanel0);
    // The last panel takes the rest of the bar, so that long paths show.
    StatusBar1->addWidget(statusPanel1_, 1);
    progress_ = new QProgressBar(StatusBar1);
    progress_->setObjectName(QStringLiteral("Progress"));
    progress_->setAccessibleName(QStringLiteral("Combine progress"));
    progress_->setMaximumWidth(100);
    progress_->setMaximumHeight(14);
    progress_->setTextVisible(false);
    StatusBar1->addPermanentWidget(progress_);
    progress_->hide();
}

Tfrmcbine::~Tfrmcbine() = default;

bool Tfrmcbine::combining() const
{
    return job_ != nullptr;
}

void Tfrmcbine::Button1Click()
{
    ReportErrors(messages_, [this] {
        // Converted before anything else, so a bad size text changes nothing.
        const long long sizeLimit = SizeLimitFromText(Edit3->text().toStdString());
        MosaicWriterOptions options = writerOptions_;
        options.minZoom = minZoom_->value();
        pendingLines_.clear();
        Memo1->clear();
        // The run in progress has what it needs: later changes to the fields
        // are for the next one.
        job_ = std::make_unique<CombineJob>(
            MakeCombineRequest(Edit1->text().toStdString(), Edit2->text().toStdString(), sizeLimit, options), events_);
        Button1->setEnabled(false);
        progress_->setValue(0);
        job_->start();
    });
}

void Tfrmcbine::deliverJobEvents()
{
    ReportErrors(messages_, [this] {
        for (CombineEvent& event : events_.takeAll())
            std::visit([this](const auto& happened) { apply(happened); }, event);
        flushLog();
    });
}

void Tfrmcbine::apply(const CombineLogLines& lines)
{
    for (const std::string& line : lines.lines)
        pendingLines_.append(QString::fromStdString(line));
}

void Tfrmcbine::apply(const CombineOutputName& name)
{
    Edit2->setText(QString::fromStdString(name.name));
}

void Tfrmcbine::apply(const CombineFileStarted& file)
{
    statusPanel1_->setText(QString::fromStdString(file.path));
    progress_->show();
}

void Tfrmcbine::apply(const CombineProgress& progress)
{
    // A bar counts in ints; a run's steps may not fit.
    const double share = progress.total > 0 ? static_cast<double>(progress.done) / progress.total : 0;
    progress_->setRange(0, 1000);
    progress_->setValue(static_cast<int>(share * 1000));
}

void Tfrmcbine::apply(const CombineEnded& end)
{
    // The job has reported its last event: it ends at once.
    job_.reset();
    progress_->hide();
    // Every line stands in the log before the box.
    flushLog();
    const CombineResult& result = end.result;
    if (result.end == CombineEnd::Interrupted) {
        // Ctrl+C or SIGTERM meant the program; only the file had to go first.
        QCoreApplication::exit(ExitStatusOfSignal(result.signal));
    } else if (result.end == CombineEnd::Failed) {
        messages_.reportError(QString::fromStdString(result.cause));
    } else if (!result.message.empty()) {
        // The button stays disabled until the box has gone.
        messages_.show(QString::fromStdString(result.title), QString::fromStdString(result.message));
    }
    Button1->setEnabled(true);
}

void Tfrmcbine::flushLog()
{
    if (pendingLines_.isEmpty()) return;
    // One paragraph a line, as one append each would give.
    Memo1->appendPlainText(pendingLines_.join(QLatin1Char('\n')));
    pendingLines_.clear();
}

void Tfrmcbine::closeEvent(QCloseEvent* event)
{
    if (combining()) {
        // Closing stops the combine: the file being written goes, and the
        // program ends.
        if (!messages_.confirm(QStringLiteral("stitchr"),
                               QStringLiteral("A combine is running. Stop it and close stitchr?"))) {
            event->ignore();
            return;
        }
        job_.reset();
        // Nothing of the stopped run is shown on a closed window.
        events_.takeAll();
    }
    QWidget::closeEvent(event);
}

void Tfrmcbine::Button2Click()
{
    ReportErrors(messages_, [this] {
        FileRequest request = kProjectRequest;
        request.folder = dialogFolder_;
        if (const auto path = dialogs_.chooseFile(this, request)) {
            Edit1->setText(*path);
            dialogFolder_ = QFileInfo(*path).absolutePath();
        }
    });
}

void Tfrmcbine::Button3Click()
{
    ReportErrors(messages_, [this] {
        FileRequest request = kImageRequest;
        request.folder = dialogFolder_;
        request.filter = QString::fromLatin1(OutputFormats().at(formatChoice_->currentIndex()).filter);
        if (const auto path = dialogs_.chooseFile(this, request)) Edit2->setText(*path);
    });
}

void Tfrmcbine::formatChosen()
{
    ReportErrors(messages_, [this] {
        const OutputFormat& format = OutputFormats().at(formatChoice_->currentIndex());
        Edit2->setText(QString::fromStdString(WithProductSuffix(Edit2->text().toStdString(), format)));
    });
}

} // namespace tessaro
