/*
 * Runs the tile-source import. ImportLocationDialog collects a path or address. ReadDefinition
 * loads and parses it on a worker thread while the window keeps painting. LayerChoiceDialog lets
 * the user pick a source when the document does not hold exactly one. ImportTileSource chains
 * these steps, turning an ImportError into a warning and a cancel into an empty result; callers
 * read LocationEdit and LayerList as public members after exec returns.
 */
#include "SourceImportDialog.h"

// Local
#include "FileDialogs.h"
#include "Messages.h"
#include "SourceImport.h"

// Qt
#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <future>
#include <utility>

namespace tessaro {

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Adds Ok and Cancel to a button box parented to the dialog, hands both buttons back through the
// reference parameters, and wires accepted and rejected to the dialog's accept and reject.
QDialogButtonBox* OkAndCancel(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel)
{
    auto* buttons = new QDialogButtonBox(dialog);
    ok = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OkButton"));
    cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// Reads the definition on a thread of its own: an address may take up to
// its time-out, and the window goes on painting meanwhile (but takes no
// clicks or keys, which could close it under the reading).
SourceDocument ReadDefinition(const std::string& location)
{
    // The lambda captures location by value, so the worker holds its own copy. Exceptions thrown
    // while loading or parsing are stored in the future and rethrown by get().
    std::future<SourceDocument> reading = std::async(
        std::launch::async, [location] { return ReadSourceDocument(LoadSourceDocument(location), location); });
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Polls in 20 ms slices, handling the pending events other than user input between them.
    while (reading.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The cursor is restored before get(), so an ImportError rethrown there reaches the caller
    // with the normal cursor already back.
    QApplication::restoreOverrideCursor();
    return reading.get();
}

QString RowText(const ImportedSource& source)
{
    // For example, title "Streets" and name "osm" give "Streets (osm)"; an empty title, or one
    // equal to the name, shows the name alone.
    if (source.title.empty() || source.title == source.name) return qs(source.name);
    return qs(source.title + " (" + source.name + ")");
}

} // namespace

ImportLocationDialog::ImportLocationDialog(FileDialogs& fileDialogs, QWidget* parent)
    : QDialog(parent), fileDialogs_(fileDialogs)
{
    setObjectName(QStringLiteral("ImportLocationDialog"));
    setWindowTitle(QStringLiteral("Import tile source"));
    LocationEdit = new QLineEdit(this);
    LocationEdit->setObjectName(QStringLiteral("LocationEdit"));
    LocationEdit->setMinimumWidth(360);
    LocationEdit->setPlaceholderText(QStringLiteral("https://maps.example.org/wmts/1.0.0/WMTSCapabilities.xml"));
    BrowseButton = new QPushButton(QStringLiteral("..."), this);
    BrowseButton->setObjectName(QStringLiteral("BrowseButton"));
    BrowseButton->setAccessibleName(QStringLiteral("Choose a file"));
    // Not auto-default, so Enter is left to the dialog's default button rather than opening the
    // chooser.
    BrowseButton->setAutoDefault(false);
    auto* label = new QLabel(QStringLiteral("File or http(s) address of a TileJSON document, QGIS XYZ connections, "
                                            "GDAL WMS description or WMTS capabilities:"),
                             this);
    label->setWordWrap(true);
    label->setBuddy(LocationEdit);

    auto* grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0, 1, 2);
    grid->addWidget(LocationEdit, 1, 0);
    grid->addWidget(BrowseButton, 1, 1);
    grid->addWidget(OkAndCancel(this, OkButton, CancelButton), 2, 0, 1, 2);
    connect(BrowseButton, &QPushButton::clicked, this, &ImportLocationDialog::BrowseButtonClick);
}

void ImportLocationDialog::BrowseButtonClick()
{
    FileRequest request;
    request.title = QStringLiteral("Import tile source");
    request.filter = QStringLiteral("Tile source definitions (*.json *.xml);;All files (*)");
    // A cancelled chooser leaves the typed location as it was.
    if (const std::optional<QString> file = fileDialogs_.chooseFile(this, request)) LocationEdit->setText(*file);
}

LayerChoiceDialog::LayerChoiceDialog(const SourceDocument& document, const QString& documentName, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("LayerChoiceDialog"));
    setWindowTitle(QStringLiteral("Choose a layer"));
    LayerList = new QListWidget(this);
    LayerList->setObjectName(QStringLiteral("LayerList"));
    for (const ImportedSource& source : document.sources)
        LayerList->addItem(RowText(source));
    // Row 0 is made current up front, so Ok alone takes the first source; with an empty list the
    // current row stays -1, which ImportTileSource checks.
    LayerList->setCurrentRow(0);
    auto* label = new QLabel(documentName + QStringLiteral(" holds several layers:"), this);
    label->setWordWrap(true);
    label->setBuddy(LayerList);
    QString unsupported;
    for (const UnsupportedLayer& layer : document.unsupported)
        unsupported += QStringLiteral("\n") + qs(layer.name) + QStringLiteral(": ") + qs(layer.reason);
    UnsupportedNote = new QLabel(this);
    UnsupportedNote->setObjectName(QStringLiteral("UnsupportedNote"));
    UnsupportedNote->setWordWrap(true);
    UnsupportedNote->setTextFormat(Qt::PlainText);
    // Each unsupported layer adds a "name: reason" line under the heading; with none, the label
    // stays empty and hidden.
    if (!unsupported.isEmpty()) UnsupportedNote->setText(QStringLiteral("Not supported:") + unsupported);
    UnsupportedNote->setVisible(!unsupported.isEmpty());

    auto* column = new QVBoxLayout(this);
    column->addWidget(label);
    column->addWidget(LayerList, 1);
    column->addWidget(UnsupportedNote);
    column->addWidget(OkAndCancel(this, OkButton, CancelButton));
    // A double-click accepts with the clicked row, which the click has made current.
    connect(LayerList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    // The dialog grows to at least 420 by 300 but never below what its layout needs.
    resize(sizeHint().expandedTo(QSize(420, 300)));
}

std::optional<ImportedSource> ImportTileSource(QWidget* parent, FileDialogs& fileDialogs, Messages& messages)
{
    ImportLocationDialog where(fileDialogs, parent);
    if (where.exec() != QDialog::Accepted) return std::nullopt;
    const std::string location = where.LocationEdit->text().trimmed().toStdString();
    // A blank or whitespace-only entry is treated like a cancel, with no message.
    if (location.empty()) return std::nullopt;
    SourceDocument document;
    try {
        document = ReadDefinition(location);
    } catch (const ImportError& refusal) {
        messages.warning(qs(refusal.what()));
        return std::nullopt;
    }
    // A single source is returned without asking; any other count of sources goes through the
    // layer dialog.
    if (document.sources.size() == 1) return document.sources.front();
    LayerChoiceDialog choice(document, qs(location), parent);
    if (choice.exec() != QDialog::Accepted || choice.LayerList->currentRow() < 0) return std::nullopt;
    // Each row maps straight to document.sources, because the rows were added one per source in
    // document order.
    return document.sources[static_cast<std::size_t>(choice.LayerList->currentRow())];
}

} // namespace tessaro
