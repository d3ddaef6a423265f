// Local
#include "DesktopStart.h"
#include "TfrmTQP.h"

// Qt
#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    tessaro::PrepareDesktopStart(QStringLiteral("org.tessaro.Tessaro"));
    // The area-selection window embeds a web view, which wants the GL
    // contexts shared before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // The general error report is titled with it.
    QApplication::setApplicationName(QStringLiteral("Tessaro"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/tessaro.png")));

    tessaro::QtMessages messages;
    tessaro::QtFileDialogs fileDialogs;
    tessaro::QtShell shell;
    tessaro::TfrmTQP frmTQP(QCoreApplication::applicationDirPath(), {messages, fileDialogs, shell});
    messages.setParent(&frmTQP);
    frmTQP.show();
    return application.exec();
}
