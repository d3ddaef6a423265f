#include "TfrmTQP.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    // The area-selection window embeds a web view, which wants the GL
    // contexts shared before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaro"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/tessaro.png")));

    tessaro::TfrmTQP frmTQP;
    frmTQP.show();
    return application.exec();
}
