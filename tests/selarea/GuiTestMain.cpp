#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // The web view shares OpenGL contexts with the application; this must be
    // said before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
