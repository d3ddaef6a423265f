/*
 * Starts the Qt application, sets its name and window icon, shows the main window and runs the
 * event loop until it ends.
 */
#include "TfrmTQP.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaro"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/tessaro.png")));

    tessaro::TfrmTQP frmTQP;
    frmTQP.show();
    return application.exec();
}
