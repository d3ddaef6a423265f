#include "TfrmOpt.h"

// Local
#include "ControlCharacters.h"
#include "Conversions.h"
#include "DefaultSavePath.h"
#include "ErrorReport.h"
#include "FileDialogs.h"
#include "IniFile.h"
#include "Messages.h"
#include "OptionsFile.h"
#include "ProjectPaths.h"
#include "Settings.h"
#include "SourceImport.h"
#include "SourceImportDialog.h"
#include "TileDecoder.h"
#include "TileLoadFailure.h"
#include "TileSize.h"
#include "UpDown.h"

// Qt
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <thread>
#include <utility>

namespace tessaro {

namespace {

// One group of the "Default" tab: a heading with a thin line to its right,
// a picture, and the labelled control below.
QWidget* makeGroup(const QString& heading, const QString& picture, const QString& label, QWidget* buddy,
                   QLayout* fieldRow, QWidget* parent)
{
    auto* group = new QWidget(parent);
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);

    auto* title = new QLabel(heading, group);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* line = new QFrame(group);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* headingRow = new QHBoxLayout;
    headingRow->addWidget(title);
    headingRow->addWidget(line, 1);
    grid->addLayout(headingRow, 0, 0, 1, 3);

    auto* image = new QLabel(group);
    image->setPixmap(QPixmap(picture));
    image->setFixedSize(32, 32);
    grid->addWidget(image, 1, 0, 2, 1, Qt::AlignTop);

    auto* caption = new QLabel(label, group);
    caption->setBuddy(buddy);
    grid->addWidget(caption, 1, 1);
    grid->addLayout(fieldRow, 2, 1, 1, 2);
    grid->setColumnStretch(2, 1);
    return group;
}

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string TrimmedText(const QLineEdit* edit)
{
    return edit->text().trimmed().toStdString();
}

// A value of the second tab holding a line break would add a header or a
// request line to each request (and a key of its own to the options file);
// named by its field's label. An empty template is the default service,
// which is always usable.
std::string ProblemOf(const TileSource& source)
{
    for (const auto& [label, value] : {std::pair<const char*, const std::string&>{"URL template", source.urlTemplate},
                                       {"Sub-domains", source.subdomains},
                                       {"User-Agent", source.userAgent},
                                       {"Referer", source.referer},
                                       {"Proxy", source.proxy}}) {
        const std::string problem = ControlCharacterProblem(label, value);
        if (!problem.empty()) return problem;
    }
    if (source.urlTemplate.empty()) return std::string();
    return TileUrlTemplate::problemWith(source.urlTemplate, source.subdomains);
}

bool SameTileSource(const TileSource& a, const TileSource& b)
{
    return a.urlTemplate == b.urlTemplate && a.subdomains == b.subdomains && a.userAgent == b.userAgent &&
           a.referer == b.referer && a.threads == b.threads && a.maxRate == b.maxRate && a.retries == b.retries &&
           a.proxy == b.proxy && a.refreshDays == b.refreshDays;
}

// "http://host:port" of a tile address: what the user can correct when no
// tile comes, as the area-selection map names it.
std::string SchemeAndHost(const std::string& url)
{
    const std::size_t scheme = url.find("://");
    const std::size_t host = scheme == std::string::npos ? 0 : scheme + 3;
    return url.substr(0, url.find_first_of("/?#", host));
}

// The tile shown at the size of every tile, whatever size the service sends.
// Decoded within the tile limits: the service is outside input.
QImage DecodedTile(const std::string& jpeg)
{
    const BgrImage decoded =
        DecodeTileBuffer(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size(), "the test tile");
    QImage image(decoded.width, decoded.height, QImage::Format_BGR888);
    for (int y = 0; y < decoded.height; ++y)
        std::copy_n(decoded.row(y), decoded.rowBytes(), image.scanLine(y));
    if (image.size() != QSize(kTileSize, kTileSize))
        image = image.scaled(kTileSize, kTileSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

// The "Default" tab's values as the options file holds them, each the
// dialog's own initial value when the file holds none (or a zoom that is no
// level): "Ok" after a look at the other tab then keeps the user's defaults.
struct StoredDefaults {
    QString projectName = QStringLiteral("mypoject.tqp");
    int zoom = 13;
    QString savePath = DefaultSavePath();
};

StoredDefaults ReadStoredDefaults(const std::string& optionsFile)
{
    StoredDefaults stored;
    const IniFile options(optionsFile);
    stored.projectName =
        qs(options.readString(optionsfile::kMain, optionsfile::kProjectName, stored.projectName.toStdString()));
    const int zoom = options.readInteger(optionsfile::kMain, optionsfile::kScale, stored.zoom);
    if (zoom >= 1 && zoom <= 20) stored.zoom = zoom;
    stored.savePath = qs(options.readString(optionsfile::kMain, optionsfile::kSavePath, stored.savePath.toStdString()));
    return stored;
}

} // namespace

TilePoint TilePointOfArea(const QString& topLatitude, const QString& bottomLatitude, const QString& leftLongitude,
                          const QString& rightLongitude, const QString& zoom)
{
    double top = 0, bottom = 0, left = 0, right = 0;
    int level = 0;
    if (!TryStrToFloat(topLatitude.toStdString(), top) || !TryStrToFloat(bottomLatitude.toStdString(), bottom) ||
        !TryStrToFloat(leftLongitude.toStdString(), left) || !TryStrToFloat(rightLongitude.toStdString(), right) ||
        !TryStrToInt(zoom.toStdString(), level))
        return TilePoint{};
    return TilePoint{std::clamp(level, kLowestDownloadZoom, kDeepestDownloadZoom), (top + bottom) / 2,
                     (left + right) / 2};
}

TfrmOpt::TfrmOpt(std::string optionsFile, Messages& messages, FileDialogs& fileDialogs, TilePoint testPoint,
                 QWidget* parent)
    : QDialog(parent), optionsFile_(std::move(optionsFile)), messages_(messages), fileDialogs_(fileDialogs),
      testPoint_(testPoint)
{
    setObjectName(QStringLiteral("frmOpt"));
    setWindowTitle(QStringLiteral("Options"));
    // A resizable frame with a close button only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    auto* page = new QWidget(PageControl1);
    auto* groups = new QVBoxLayout(page);
    groups->setContentsMargins(10, 10, 10, 10);
    groups->setSpacing(10);

    const StoredDefaults stored = ReadStoredDefaults(optionsFile_);
    Edit1 = new QLineEdit(stored.projectName, page);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new QLineEdit(page);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setReadOnly(true);
    UpDown1 = new UpDown(Edit2, kLowestDownloadZoom, kDeepestDownloadZoom, stored.zoom, page);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    Edit3 = new QLineEdit(stored.savePath, page);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Button1 = new QPushButton(QStringLiteral("..."), page);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFixedWidth(Button1->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
    Button1->setAutoDefault(false);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(Edit1, 1);
    // The zoom field is only as wide as two digits need; its spinner sits
    // right beside it.
    Edit2->setFixedWidth(Edit2->fontMetrics().horizontalAdvance(QStringLiteral("2000")) + 12);
    auto* zoomRow = new QHBoxLayout;
    zoomRow->setSpacing(0);
    zoomRow->addWidget(Edit2);
    zoomRow->addWidget(UpDown1);
    zoomRow->addStretch(1);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(Edit3, 1);
    pathRow->addWidget(Button1);

    groups->addWidget(makeGroup(QStringLiteral("Project Name"), QStringLiteral(":/pictures/project.png"),
                                QStringLiteral("Default Project name"), Edit1, nameRow, page));
    groups->addWidget(makeGroup(QStringLiteral("Zoom"), QStringLiteral(":/pictures/zoom.png"),
                                QStringLiteral("Default Zoom(1-20)"), Edit2, zoomRow, page));
    groups->addWidget(makeGroup(QStringLiteral("Path to Save"), QStringLiteral(":/pictures/folder.png"),
                                QStringLiteral("Default path to save"), Edit3, pathRow, page));
    groups->addStretch(1);
    PageControl1->addTab(page, QStringLiteral("Default    "));
    // Made before the buttons below, so that its fields come before them in
    // the order of the Tab key.
    PageControl1->addTab(makeTileSourcePage(), QStringLiteral("Tile source"));
    PageControl1->setMinimumSize(377, 281);

    Button2 = new QPushButton(QStringLiteral("Ok"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button3 = new QPushButton(QStringLiteral("Cancel"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    for (QPushButton* button : {Button2, Button3}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->addWidget(PageControl1, 1);
    column->addLayout(buttons);

    // The tab bar is no stop of the Tab key (Ctrl+Tab turns the page): the
    // order runs name, zoom, path, "...", "Cancel", "Ok" and back to the
    // name; on "Tile source" its fields and "Test", then "Cancel" and "Ok".
    PageControl1->tabBar()->setFocusPolicy(Qt::NoFocus);
    QWidget::setTabOrder(Edit1, Edit2);
    QWidget::setTabOrder(Edit2, Edit3);
    QWidget::setTabOrder(Edit3, Button1);
    QWidget::setTabOrder(Button1, Button3);
    QWidget::setTabOrder(Button3, Button2);
    Edit1->setFocus();

    connect(Button1, &QPushButton::clicked, this, &TfrmOpt::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmOpt::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TfrmOpt::Button3Click);
    connect(TestButton, &QPushButton::clicked, this, &TfrmOpt::TestButtonClick);
    connect(ImportButton, &QPushButton::clicked, this, &TfrmOpt::ImportButtonClick);
    probeTimer_ = new QTimer(this);
    probeTimer_->setInterval(50);
    connect(probeTimer_, &QTimer::timeout, this, &TfrmOpt::collectProbe);

    // About the size of the desktop dialog's client area, and never smaller
    // than the controls need in this platform's font.
    resize(sizeHint().expandedTo(QSize(390, 327)));
    if (parent) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(parent->geometry().center());
        move(frame.topLeft());
    }
}

TfrmOpt::~TfrmOpt()
{
    endTest();
}

void TfrmOpt::endTest()
{
    if (!testThread_.joinable()) return;
    // The probe's transfer looks at the flag at least once a second and its
    // whole request has a deadline, so the join is short: the dialog never
    // leaves a thread running behind it.
    testCancelled_->store(true);
    testThread_.join();
}

QWidget* TfrmOpt::makeTileSourcePage()
{
    TileSourcePage = new QWidget(PageControl1);
    TileSourcePage->setObjectName(QStringLiteral("TileSourcePage"));
    QWidget* page = TileSourcePage;

    TileUrlEdit = new QLineEdit(page);
    TileUrlEdit->setObjectName(QStringLiteral("TileUrlEdit"));
    TileUrlEdit->setPlaceholderText(
        qs(TileUrlTemplate(std::string(), std::string(), ReadTileHost(optionsFile_)).text()));
    SubdomainsEdit = new QLineEdit(page);
    SubdomainsEdit->setObjectName(QStringLiteral("SubdomainsEdit"));
    UserAgentEdit = new QLineEdit(page);
    UserAgentEdit->setObjectName(QStringLiteral("UserAgentEdit"));
    UserAgentEdit->setPlaceholderText(QString::fromLatin1(kDefaultUserAgent));
    RefererEdit = new QLineEdit(page);
    RefererEdit->setObjectName(QStringLiteral("RefererEdit"));
    ThreadsSpin = new QSpinBox(page);
    ThreadsSpin->setObjectName(QStringLiteral("ThreadsSpin"));
    ThreadsSpin->setRange(1, TileSource::kMostThreads);
    RateSpin = new QDoubleSpinBox(page);
    RateSpin->setObjectName(QStringLiteral("RateSpin"));
    RateSpin->setRange(0, 1000);
    RateSpin->setDecimals(2);
    RetriesSpin = new QSpinBox(page);
    RetriesSpin->setObjectName(QStringLiteral("RetriesSpin"));
    RetriesSpin->setRange(0, TileSource::kMostRetries);
    ProxyEdit = new QLineEdit(page);
    ProxyEdit->setObjectName(QStringLiteral("ProxyEdit"));
    ProxyEdit->setPlaceholderText(QStringLiteral("http_proxy, https_proxy and no_proxy of the environment"));
    RefreshSpin = new QSpinBox(page);
    RefreshSpin->setObjectName(QStringLiteral("RefreshSpin"));
    RefreshSpin->setRange(0, TileSource::kMostRefreshDays);
    // Digits only, whatever the locale: the options file writes "." anyway.
    for (QAbstractSpinBox* spin :
         std::initializer_list<QAbstractSpinBox*>{ThreadsSpin, RateSpin, RetriesSpin, RefreshSpin})
        spin->setLocale(QLocale::c());

    auto* form = new QGridLayout;
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(6);
    const std::pair<QString, QWidget*> rows[] = {
        {QStringLiteral("URL template:"), TileUrlEdit},
        {QStringLiteral("Sub-domains:"), SubdomainsEdit},
        {QStringLiteral("User-Agent:"), UserAgentEdit},
        {QStringLiteral("Referer:"), RefererEdit},
        {QStringLiteral("Threads (1-26):"), ThreadsSpin},
        {QStringLiteral("Requests per second (0 = no limit):"), RateSpin},
        {QStringLiteral("Retries (0-10):"), RetriesSpin},
        {QStringLiteral("Proxy:"), ProxyEdit},
        {QStringLiteral("Refresh tiles older than N days (0 = never):"), RefreshSpin},
    };
    int row = 0;
    for (const auto& [text, field] : rows) {
        // The label is the field's buddy, which is also the name a screen
        // reader says for it.
        auto* label = new QLabel(text, page);
        label->setBuddy(field);
        form->addWidget(label, row, 0);
        // The numbers are only as wide as they need.
        const bool number = qobject_cast<QAbstractSpinBox*>(field) != nullptr;
        form->addWidget(field, row, 1, number ? Qt::Alignment(Qt::AlignLeft) : Qt::Alignment());
        ++row;
    }
    form->setColumnStretch(1, 1);

    auto* hint = new QLabel(QStringLiteral("Placeholders: {t} tile key, {q} quadkey, {z} zoom ({z-1}, {z+1}: one "
                                           "less, one more), {x} column, {y} row from the north, {-y} row from the "
                                           "south, {bbox} the tile's EPSG:3857 bounds, {bbox4326} its bounds in "
                                           "degrees (approximate for Mercator tiles), {s} one of the sub-domains, "
                                           "{switch:a,b,c} sub-domains written in the template, {matrix:a,b,c} the "
                                           "name a list gives the zoom level (levels 0, 1, 2 ... in order). An "
                                           "empty template uses the default service."),
                            page);
    hint->setObjectName(QStringLiteral("PlaceholderHint"));
    hint->setWordWrap(true);

    TestButton = new QPushButton(QStringLiteral("Test"), page);
    TestButton->setObjectName(QStringLiteral("TestButton"));
    TestButton->setAutoDefault(false);
    TestButton->setToolTip(QStringLiteral("Fetch one tile with the values above, before they are saved"));

    auto* fields = new QVBoxLayout;
    fields->addLayout(form);
    fields->addWidget(hint);
    ImportButton = new QPushButton(QStringLiteral("Import..."), page);
    ImportButton->setObjectName(QStringLiteral("ImportButton"));
    ImportButton->setAutoDefault(false);
    ImportButton->setToolTip(QStringLiteral("Fill the fields above from a TileJSON document, QGIS XYZ connections, "
                                            "a GDAL WMS description or WMTS capabilities"));

    auto* testRow = new QHBoxLayout;
    testRow->addWidget(TestButton);
    testRow->addWidget(ImportButton);
    testRow->addStretch(1);
    fields->addLayout(testRow);
    fields->addStretch(1);

    // The outcome of "Test": the tile, and under it the address asked or
    // what went wrong.
    TestTile = new QLabel(page);
    TestTile->setObjectName(QStringLiteral("TestTile"));
    TestTile->setAccessibleName(QStringLiteral("Test tile"));
    TestTile->setFixedSize(kTileSize, kTileSize);
    TestTile->setFrameShape(QFrame::StyledPanel);
    TestTile->setAlignment(Qt::AlignCenter);
    TestResult = new QLabel(page);
    TestResult->setObjectName(QStringLiteral("TestResult"));
    TestResult->setWordWrap(true);
    TestResult->setFixedWidth(kTileSize);
    TestResult->setTextFormat(Qt::PlainText);
    TestResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* outcome = new QVBoxLayout;
    outcome->addWidget(TestTile);
    outcome->addWidget(TestResult);
    outcome->addStretch(1);

    auto* columns = new QHBoxLayout(page);
    columns->setContentsMargins(10, 10, 10, 10);
    columns->setSpacing(12);
    columns->addLayout(fields, 1);
    columns->addLayout(outcome);

    showTileSource(ReadTileSource(optionsFile_));
    openedWith_ = tileSource();
    return page;
}

void TfrmOpt::showTileSource(const TileSource& source)
{
    TileUrlEdit->setText(qs(source.urlTemplate));
    SubdomainsEdit->setText(qs(source.subdomains));
    UserAgentEdit->setText(qs(source.userAgent));
    RefererEdit->setText(qs(source.referer));
    ThreadsSpin->setValue(source.threads);
    RateSpin->setValue(source.maxRate);
    RetriesSpin->setValue(source.retries);
    ProxyEdit->setText(qs(source.proxy));
    RefreshSpin->setValue(source.refreshDays);
}

TileSource TfrmOpt::tileSource() const
{
    TileSource source;
    source.urlTemplate = TrimmedText(TileUrlEdit);
    source.subdomains = TrimmedText(SubdomainsEdit);
    source.userAgent = TrimmedText(UserAgentEdit);
    source.referer = TrimmedText(RefererEdit);
    source.threads = ThreadsSpin->value();
    source.maxRate = RateSpin->value();
    source.retries = RetriesSpin->value();
    source.proxy = TrimmedText(ProxyEdit);
    source.refreshDays = RefreshSpin->value();
    return source;
}

void TfrmOpt::Button1Click()
{
    ReportErrors(messages_, [this] {
        Edit3->setText(
            fileDialogs_.chooseFolder(this, QStringLiteral("Select Path to Save"), ParentFolderOf(Edit3->text()))
                .value_or(QString()));
    });
}

void TfrmOpt::Button2Click()
{
    ReportErrors(messages_, [this] {
        std::string typed = ControlCharacterProblem("Default Project name", Edit1->text().toStdString());
        if (typed.empty()) typed = ControlCharacterProblem("Default path to save", Edit3->text().toStdString());
        if (!typed.empty()) {
            messages_.warning(qs(typed));
            return;
        }
        const std::string name = EnsureProjectExtension(Edit1->text().toStdString());
        if (!IsValidProjectName(name)) {
            messages_.show(QStringLiteral("Project Name Invalid"),
                           QStringLiteral("The project name is invalid,please use another project name"));
            return;
        }
        if (IsProjectNameTooLong(name)) {
            messages_.show(QStringLiteral("Project Name Invalid"), qs(ProjectNameTooLongText()));
            return;
        }
        Edit1->setText(QString::fromStdString(name));

        const std::string zoom = Edit2->text().toStdString();
        const std::string path = Edit3->text().toStdString();
        if (path.empty()) {
            messages_.show(QStringLiteral("Warnning"), QStringLiteral("The default save path should not be empaty"));
            return;
        }
        // Checked before the save folder is made: a refused "Ok" changes
        // nothing on disk.
        const TileSource source = tileSource();
        const std::string problem = ProblemOf(source);
        if (!problem.empty()) {
            PageControl1->setCurrentWidget(TileSourcePage);
            TileUrlEdit->setFocus();
            messages_.warning(qs(problem));
            return;
        }
        namespace fs = std::filesystem;
        std::error_code error;
        if (!fs::is_directory(path, error)) {
            fs::create_directories(path, error);
            if (!fs::is_directory(path, error)) {
                messages_.warning(QStringLiteral("Cannot create directory"));
                return;
            }
        }

        try {
            // The options in the user's configuration folder are created by
            // this first write, their folder with them.
            EnsureOptionsFolder(optionsFile_);
            IniFile options(optionsFile_);
            options.writeString(optionsfile::kMain, optionsfile::kScale, zoom);
            options.writeString(optionsfile::kMain, optionsfile::kSavePath, path);
            options.writeString(optionsfile::kMain, optionsfile::kProjectName, name);
            // An untouched second tab leaves its keys alone, so that an
            // options file without them keeps meaning "the original way".
            if (!SameTileSource(source, openedWith_)) WriteTileSource(optionsFile_, source);
        } catch (const IniWriteError& failure) {
            // The dialog stays open with what was typed, so that the user can
            // free the file or the disk and press Ok again.
            messages_.warning(qs("The options could not be saved to " + optionsFile_ + ": " + failure.reason()));
            return;
        }
        accept();
    });
}

void TfrmOpt::Button3Click()
{
    reject();
}

void TfrmOpt::TestButtonClick()
{
    ReportErrors(messages_, [this] {
        if (probe_.valid()) return;
        // The test before has been collected; its thread is returning.
        if (testThread_.joinable()) testThread_.join();
        TestTile->clear();
        const TileSource source = tileSource();
        const std::string problem = ProblemOf(source);
        if (!problem.empty()) {
            TestResult->setText(qs(problem));
            return;
        }
        const std::string tileHost = ReadTileHost(optionsFile_);
        const TilePoint point = testPoint_;
        const std::string url = TileUrlTemplate(source.urlTemplate, source.subdomains, tileHost)
                                    .url(point.zoom, TileAt(point.zoom, point.latitude, point.longitude));

        // The thread holds copies only, never the dialog; closing the dialog
        // cancels the fetch and waits for the thread.
        testCancelled_ = std::make_shared<std::atomic<bool>>(false);
        std::packaged_task<ProbeOutcome()> task([source, tileHost, point, url, cancelled = testCancelled_] {
            ProbeOutcome outcome;
            try {
                outcome.probe =
                    ProbeTileSource(source, tileHost, point.zoom, point.latitude, point.longitude, *cancelled);
                if (outcome.probe.failure.empty()) outcome.tile = DecodedTile(outcome.probe.jpeg);
            } catch (const JpegError&) {
                outcome.probe.failure = "corrupted";
            } catch (const std::exception& error) {
                outcome.probe.failure = error.what();
            }
            if (outcome.probe.url.empty()) outcome.probe.url = url;
            return outcome;
        });
        probe_ = task.get_future();
        try {
            testThread_ = std::thread(std::move(task));
        } catch (...) {
            probe_ = std::future<ProbeOutcome>();
            throw;
        }
        TestButton->setEnabled(false);
        TestResult->setText(QStringLiteral("Fetching ") + qs(url));
        probeTimer_->start();
    });
}

void TfrmOpt::ImportButtonClick()
{
    ReportErrors(messages_, [this] {
        const std::optional<ImportedSource> imported = ImportTileSource(this, fileDialogs_, messages_);
        if (!imported) return;
        showTileSource(WithImported(tileSource(), *imported));
        // What the definition says beyond the fields, where a test's
        // outcome would stand.
        TestTile->clear();
        const std::string coverage = CoverageText(*imported);
        TestResult->setText(qs("Imported " + (imported->name.empty() ? std::string("the definition") : imported->name) +
                               (coverage.empty() ? std::string() : ": " + coverage)));
    });
}

void TfrmOpt::collectProbe()
{
    if (!probe_.valid() || probe_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    probeTimer_->stop();
    TestButton->setEnabled(true);
    ReportErrors(messages_, [this] {
        const ProbeOutcome outcome = probe_.get();
        if (outcome.probe.failure.empty()) {
            TestTile->setPixmap(QPixmap::fromImage(outcome.tile));
            TestResult->setText(qs(outcome.probe.url));
        } else {
            showTestFailure(outcome.probe.url, outcome.probe.failure);
        }
    });
}

void TfrmOpt::showTestFailure(const std::string& url, const std::string& failure)
{
    TestTile->clear();
    TestResult->setText(qs(TileLoadFailureText(SchemeAndHost(url)) + ": " + failure));
}

void TfrmOpt::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

} // namespace tessaro
