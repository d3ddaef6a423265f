/*
 * Builds the about box: a raised panel with the program icon, a banner, the version compiled into
 * the build, the site address as a link and a Close button, all laid out once in the constructor.
 * The constructor ends by calling FormCreate, which fills the version label from getbuildinfo
 * through VersionText. Activating the link hands the full address to OpenPage together with the
 * Shell and Messages given to the constructor. Escape is swallowed, so it does not close the box.
 */
#include "Tfrmabout.h"

#include "Shell.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

namespace tessaro {

FileVersion getbuildinfo()
{
    // TESSARO_VERSION is a dotted string from the build; for example "2.1" splits into {"2", "1"}
    // and gives 2.1.0.0.
    const QStringList parts = QStringLiteral(TESSARO_VERSION).split(QLatin1Char('.'));
    int numbers[4] = {0, 0, 0, 0};
    // Parts after the fourth are ignored and missing ones stay 0. A part that is not a number also
    // reads as 0, because toInt returns 0 when it fails.
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        numbers[i] = parts[i].toInt();
    return {numbers[0], numbers[1], numbers[2], numbers[3]};
}

QString VersionText(const FileVersion& version)
{
    return QStringLiteral("%1.%2.%3.%4").arg(version.major).arg(version.minor).arg(version.release).arg(version.build);
}

Tfrmabout::Tfrmabout(const QString& siteAddress, Shell& shell, Messages& messages, QWidget* parent)
    : QDialog(parent), siteAddress_(siteAddress), shell_(shell), messages_(messages)
{
    setObjectName(QStringLiteral("frmabout"));
    setWindowTitle(QStringLiteral("About Tessaro"));
    // The box keeps only a title and a close button, with no minimize or maximize; the fixed-size
    // hint also stops resizing on Windows.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(2);

    Image2 = new QLabel(panel);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(QPixmap(QStringLiteral(":/pictures/tessaro.png")));
    Image2->setScaledContents(true);
    // setScaledContents stretches the pixmap to this 33x33 box, whatever the image's own size.
    Image2->setFixedSize(33, 33);

    Image1 = new QLabel(panel);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Image1->setPixmap(QPixmap(QStringLiteral(":/pictures/banner.png")));
    Image1->setScaledContents(true);
    Image1->setFixedSize(229, 61);

    Label1 = new QLabel(QStringLiteral("Tessaro  Application, Version"), panel);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label6 = new QLabel(panel);
    Label6->setObjectName(QStringLiteral("Label6"));

    // The address as a link: blue, underlined, a hand over it. Long local
    // addresses are shortened in the middle; the link keeps the whole one.
    Label5 = new QLabel(panel);
    Label5->setObjectName(QStringLiteral("Label5"));
    const int linkWidth = 300;
    // The 300-pixel width is measured in the label's own font, so the elided text fits that width
    // as it will be drawn.
    const QString shown = Label5->fontMetrics().elidedText(siteAddress_, Qt::ElideMiddle, linkWidth);
    // The href is a fixed token, not the address: Label5Click ignores it and opens siteAddress_.
    // The shown text is HTML-escaped, so an address containing < or & appears as written.
    Label5->setText(QStringLiteral("<a href=\"site\" style=\"color:#0000ff; text-decoration:underline\">%1</a>")
                        .arg(shown.toHtmlEscaped()));
    Label5->setTextFormat(Qt::RichText);
    Label5->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    Label5->setCursor(Qt::PointingHandCursor);
    // The tooltip and the accessible name carry the full address, which the elided text may not
    // show.
    Label5->setToolTip(siteAddress_);
    Label5->setAccessibleName(siteAddress_);
    connect(Label5, &QLabel::linkActivated, this, &Tfrmabout::Label5Click);

    Button2 = new QPushButton(QStringLiteral("Close"), panel);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button2, &QPushButton::clicked, this, &Tfrmabout::Button2Click);

    auto* top = new QHBoxLayout;
    top->addWidget(Image2, 0, Qt::AlignTop);
    top->addStretch(1);
    top->addWidget(Image1);
    top->addStretch(1);
    auto* versionRow = new QHBoxLayout;
    versionRow->setSpacing(0);
    versionRow->addWidget(Label1);
    versionRow->addSpacing(4);
    versionRow->addWidget(Label6);
    versionRow->addStretch(1);

    auto* inside = new QVBoxLayout(panel);
    inside->setContentsMargins(14, 14, 14, 14);
    inside->setSpacing(10);
    inside->addLayout(top);
    inside->addSpacing(24);
    inside->addLayout(versionRow);
    inside->addWidget(Label5);
    inside->addStretch(1);
    inside->addWidget(Button2, 0, Qt::AlignHCenter);

    auto* outside = new QVBoxLayout(this);
    outside->setContentsMargins(8, 8, 8, 8);
    outside->addWidget(panel);

    // "Close" has the first focus; the link comes after it.
    QWidget::setTabOrder(Button2, Label5);
    Button2->setFocus();

    // The box is at least 361x368 and grows to the size hint if the contents need more; that size
    // is then fixed.
    setFixedSize(QSize(361, 368).expandedTo(sizeHint()));
    // Centred on the parent's geometry; without a parent, the window system chooses the position.
    if (parent) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(parent->geometry().center());
        move(frame.topLeft());
    }
    // Runs last, because it needs Label6, which must already exist.
    FormCreate();
}

void Tfrmabout::FormCreate()
{
    Label6->setText(VersionText(getbuildinfo()));
}

void Tfrmabout::Label5Click()
{
    // The page's own window belongs to the box: a window beside a modal box
    // would take no input until the box had closed.
    OpenPage(shell_, messages_, SiteUrl(siteAddress_), this, SupportPageWindow());
}

void Tfrmabout::Button2Click()
{
    close();
}

void Tfrmabout::keyPressEvent(QKeyEvent* event)
{
    // Only "Close" and the window's close button close the box: Esc does not.
    if (event->key() == Qt::Key_Escape) {
        // Accepting the key and returning keeps it from QDialog's handler, which would reject the
        // dialog on Escape.
        event->accept();
        return;
    }
    // Every other key gets QDialog's usual handling.
    QDialog::keyPressEvent(event);
}

} // namespace tessaro
