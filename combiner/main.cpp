// stitchr: stitches a Tessaro project's tiles into BMP mosaics.
#include "DesktopStart.h"
#include "FileDialogs.h"
#include "Messages.h"
#include "Tfrmcbine.h"

// Qt
#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    tessaro::PrepareDesktopStart(QStringLiteral("org.tessaro.Stitchr"));
    QApplication application(argc, argv);
    // The general error report's boxes are titled with this name.
    QApplication::setApplicationName(QStringLiteral("stitchr"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/stitchr/images/stitchr.png")));

    tessaro::QtMessages messages;
    tessaro::QtFileDialogs dialogs;
    tessaro::Tfrmcbine frmcbine(messages, dialogs, QApplication::applicationDirPath());
    messages.setParent(&frmcbine);
    frmcbine.show();
    return QApplication::exec();
}
