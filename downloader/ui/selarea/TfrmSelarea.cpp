#include "TfrmSelarea.h"

#include "CornerText.h"
#include "DrawnShape.h"
#include "Settings.h"
#include "TileSource.h"

// Qt
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>
#include <utility>

namespace tessaro {

namespace {

constexpr int kClientWidth = 765;
constexpr int kClientHeight = 543;
constexpr int kTopBarHeight = 41;
// The browser overhangs its container so that its border and the strips
// where scroll bars would sit fall outside the visible area.
constexpr int kBrowserOverhang = 20;
constexpr int kBrowserOffset = -2;

// A page that never answers must not keep the window open for good.
constexpr int kCornerReadLimitMs = 5000;

constexpr char kTileHostScriptName[] = "tessaro-tilehost";

// Runs in a world of its own, so the page's scripts cannot replace the DOM
// functions it calls. Stops at the first missing corner, like a reader
// going field by field; then the drawn polygon's text, empty without one.
constexpr char kReadCornersScript[] = R"js(
(function () {
  var texts = [];
  var first = document.getElementById("message1");
  if (!first) return texts;
  texts.push(String(first.innerHTML));
  var second = document.getElementById("message2");
  if (!second) return texts;
  texts.push(String(second.innerHTML));
  var shape = document.getElementById("shape");
  texts.push(shape ? String(shape.textContent) : "");
  return texts;
})()
)js";

QString javaScriptString(const QString& text)
{
    // A JSON array of one string is valid script; its element is the string.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json) + QStringLiteral("[0]");
}

// The tile addresses the downloader uses, for the page to draw its map from:
// {template: "...", subdomains: [...]}, {switch:...} already written as {s}.
QString javaScriptTileSource(const TileUrlTemplate& tiles)
{
    QJsonArray subdomains;
    for (const std::string& value : tiles.subdomainValues())
        subdomains.append(QString::fromStdString(value));
    const QJsonObject source{{QStringLiteral("template"), QString::fromStdString(tiles.text())},
                             {QStringLiteral("subdomains"), subdomains}};
    // A JSON object is a valid script expression.
    return QString::fromUtf8(QJsonDocument(source).toJson(QJsonDocument::Compact));
}

} // namespace

TfrmSelarea::TfrmSelarea(const CoordinateFields& target, std::string optionsFile, std::string programFolder,
                         QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      topLatitude_(target.topLatitude), leftLongitude_(target.leftLongitude), bottomLatitude_(target.bottomLatitude),
      rightLongitude_(target.rightLongitude), optionsFile_(std::move(optionsFile)),
      programFolder_(std::move(programFolder))
{
    setObjectName(QStringLiteral("frmSelarea"));
    setWindowTitle(QStringLiteral("Select Area"));
    setFixedSize(kClientWidth, kClientHeight);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, kClientWidth, kTopBarHeight);

    Button2 = new QPushButton(QStringLiteral("Get Square"), Panel1);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setFixedSize(89, 25);
    // Enter in a corner field must not read the page.
    Button2->setAutoDefault(false);
    Button2->setDefault(false);

    auto* topLeftLabel = new QLabel(QStringLiteral("Top,left:"), Panel1);
    Edit1 = new QLineEdit(Panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFixedWidth(217);
    topLeftLabel->setBuddy(Edit1);

    auto* downRightLabel = new QLabel(QStringLiteral("Down,Right:"), Panel1);
    Edit2 = new QLineEdit(Panel1);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setFixedWidth(185);
    downRightLabel->setBuddy(Edit2);

    auto* bar = new QHBoxLayout(Panel1);
    bar->setContentsMargins(8, 0, 8, 0);
    bar->setSpacing(4);
    bar->addWidget(Button2);
    bar->addSpacing(12);
    bar->addWidget(topLeftLabel);
    bar->addWidget(Edit1);
    bar->addSpacing(12);
    bar->addWidget(downRightLabel);
    bar->addWidget(Edit2);
    bar->addStretch(1);

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameShape(QFrame::NoFrame);
    Panel2->setGeometry(0, kTopBarHeight, kClientWidth, kClientHeight - kTopBarHeight);

    WebBrowser1 = new QWebEngineView(Panel2);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setAccessibleName(QStringLiteral("Area map"));
    // The bundled page lies in a local folder and draws its tiles from the
    // tile service, which a local page may not reach by default.
    WebBrowser1->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    // Not a tab stop, but the page still takes the keyboard when clicked.
    WebBrowser1->setFocusPolicy(Qt::ClickFocus);
    WebBrowser1->setGeometry(kBrowserOffset, kBrowserOffset, Panel2->width() + kBrowserOverhang,
                             Panel2->height() + kBrowserOverhang);

    setTabOrder(Button2, Edit1);
    setTabOrder(Edit1, Edit2);

    connect(Button2, &QPushButton::clicked, this, &TfrmSelarea::Button2Click);

    if (QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

TfrmSelarea::~TfrmSelarea() = default;

void TfrmSelarea::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Loaded on showing, not on the activation that usually follows: a window
    // manager may never activate the window, and the map must show anyway.
    if (!e->spontaneous()) {
        lostToOwnWindow_ = false;
        FormActivate();
    }
}

bool TfrmSelarea::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::WindowActivate:
        // Taking the activation back from another window of the program loads
        // the page afresh; coming back from another program keeps the map.
        if (lostToOwnWindow_) FormActivate();
        lostToOwnWindow_ = false;
        break;
    case QEvent::WindowDeactivate:
        // The application has already made the new window active.
        lostToOwnWindow_ = QApplication::activeWindow() != nullptr && QApplication::activeWindow() != this;
        break;
    default:
        break;
    }
    return QDialog::event(e);
}

void TfrmSelarea::FormActivate()
{
    // The settings are read anew each time, so a changed options file counts.
    const std::string site = ReadSiteAddress(optionsFile_, programFolder_);
    const std::string tileHost = ReadTileHost(optionsFile_);
    const TileSource source = ReadTileSource(optionsFile_);
    const TileUrlTemplate tiles(source.urlTemplate, source.subdomains, tileHost);

    // The page reads the tile host and the template of the tile addresses
    // from these globals before its own scripts run: the map shows the
    // tiles a download would fetch.
    QWebEngineScript hostScript;
    hostScript.setName(QString::fromLatin1(kTileHostScriptName));
    hostScript.setInjectionPoint(QWebEngineScript::DocumentCreation);
    hostScript.setWorldId(QWebEngineScript::MainWorld);
    hostScript.setRunsOnSubFrames(false);
    hostScript.setSourceCode(QStringLiteral("window.tessaroTileHost = %1;\nwindow.tessaroTileSource = %2;")
                                 .arg(javaScriptString(QString::fromStdString(tileHost)), javaScriptTileSource(tiles)));
    QWebEngineScriptCollection& scripts = WebBrowser1->page()->scripts();
    for (const QWebEngineScript& old : scripts.find(hostScript.name()))
        scripts.remove(old);
    scripts.insert(hostScript);

    WebBrowser1->load(QUrl(QString::fromStdString(site) + QStringLiteral("/selarea.html")));
    WebBrowser1->setGeometry(kBrowserOffset, kBrowserOffset, Panel2->contentsRect().width() + kBrowserOverhang,
                             Panel2->contentsRect().height() + kBrowserOverhang);
}

void TfrmSelarea::Button2Click()
{
    // The click waits for the page; a second click meanwhile changes nothing.
    if (readingSquare_) return;
    readingSquare_ = true;
    const QPointer<TfrmSelarea> self(this);
    try {
        getSquare();
    } catch (...) {
        // Whatever went wrong, the fields keep what they had and the window
        // closes without a message.
    }
    if (!self) return;
    readingSquare_ = false;
    close();
}

void TfrmSelarea::getSquare()
{
    const QPointer<TfrmSelarea> self(this);
    const std::optional<QStringList> texts = readCornerTexts();
    // Closed through its close button while the page was answering: that
    // changes nothing.
    if (!self || !isVisible() || !texts) return;

    if (texts->size() < 1) return;
    Edit1->setText(texts->at(0));
    if (texts->size() < 2) return;
    Edit2->setText(texts->at(1));

    const CornerParts topLeft = SplitCornerText(Edit1->text());
    const CornerParts downRight = SplitCornerText(Edit2->text());
    if (!topLatitude_ || !leftLongitude_ || !bottomLatitude_ || !rightLongitude_) return;
    topLatitude_->setText(topLeft.latitude);
    leftLongitude_->setText(topLeft.longitude);
    bottomLatitude_->setText(downRight.latitude);
    rightLongitude_->setText(downRight.longitude);
    selected_.taken = true;
    selected_.shape = texts->size() > 2 ? ParseDrawnShape(texts->at(2)) : std::nullopt;
}

std::optional<QStringList> TfrmSelarea::readCornerTexts()
{
    // The page answers asynchronously; the answer may also come after this
    // function has given up, so it lands in storage of its own.
    struct Reply {
        bool arrived = false;
        QVariant value;
    };
    auto reply = std::make_shared<Reply>();
    QEventLoop waiting;
    const QPointer<QEventLoop> waitingGuard(&waiting);

    WebBrowser1->page()->runJavaScript(QString::fromLatin1(kReadCornersScript), QWebEngineScript::ApplicationWorld,
                                       [reply, waitingGuard](const QVariant& value) {
                                           reply->arrived = true;
                                           reply->value = value;
                                           if (waitingGuard) waitingGuard->quit();
                                       });
    if (!reply->arrived) {
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, &waiting, &QEventLoop::quit);
        limit.start(kCornerReadLimitMs);
        waiting.exec();
    }

    if (!reply->arrived || reply->value.typeId() != QMetaType::QVariantList) return std::nullopt;
    QStringList texts;
    for (const QVariant& text : reply->value.toList()) {
        if (text.typeId() != QMetaType::QString) return std::nullopt;
        texts.append(text.toString());
    }
    return texts;
}

SelectedArea ShowSelectAreaWindow(QWidget* parent, const CoordinateFields& target, const std::string& optionsFile,
                                  const std::string& programFolder)
{
    TfrmSelarea frmSelarea(target, optionsFile, programFolder, parent);
    frmSelarea.exec();
    return frmSelarea.selected();
}

} // namespace tessaro
