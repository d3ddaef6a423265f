#include "TfrmOpt.h"

// Local
#include "DefaultSavePath.h"
#include "ErrorReport.h"
#include "FileDialogs.h"
#include "IniFile.h"
#include "Messages.h"
#include "OptionsFile.h"
#include "ProjectPaths.h"
#include "Settings.h"
#include "UpDown.h"

// Qt
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>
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

} // namespace

TfrmOpt::TfrmOpt(std::string optionsFile, Messages& messages, FileDialogs& fileDialogs, QWidget* parent)
    : QDialog(parent), optionsFile_(std::move(optionsFile)), messages_(messages), fileDialogs_(fileDialogs)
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

    Edit1 = new QLineEdit(QStringLiteral("mypoject.tqp"), page);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new QLineEdit(page);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setReadOnly(true);
    UpDown1 = new UpDown(Edit2, 1, 20, 13, page);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    Edit3 = new QLineEdit(DefaultSavePath(), page);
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

    // The tab bar is no stop of the Tab key: the order runs name, zoom, path,
    // "...", "Cancel", "Ok" and back to the name.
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

    // About the size of the desktop dialog's client area, and never smaller
    // than the controls need in this platform's font.
    resize(sizeHint().expandedTo(QSize(390, 327)));
    if (parent) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(parent->geometry().center());
        move(frame.topLeft());
    }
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
        const std::string name = EnsureProjectExtension(Edit1->text().toStdString());
        if (!IsValidProjectName(name)) {
            messages_.show(QStringLiteral("Project Name Invalid"),
                           QStringLiteral("The project name is invalid,please use another project name"));
            return;
        }
        Edit1->setText(QString::fromStdString(name));

        const std::string zoom = Edit2->text().toStdString();
        const std::string path = Edit3->text().toStdString();
        if (path.empty()) {
            messages_.show(QStringLiteral("Warnning"), QStringLiteral("The default save path should not be empaty"));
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
        } catch (const IniWriteError&) {
            // An options file that cannot be written keeps its old defaults;
            // the dialog closes all the same.
        }
        accept();
    });
}

void TfrmOpt::Button3Click()
{
    reject();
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
