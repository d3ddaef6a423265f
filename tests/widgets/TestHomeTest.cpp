// Tests run with a home of their own (tests/CMakeLists.txt gives every test
// program one under build/tests/home/): what the programs and Qt keep under
// a user's home, the file dialogs' history above all, never reaches the
// home of whoever runs the tests.
#include "Sandbox.h"

// Qt
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include <gtest/gtest.h>

// POSIX
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace tessaro::test {
namespace {

std::string OwnHome()
{
    return TestBinDir() + "/home/widgets_tests/";
}

bool StartsWith(const QString& path, const std::string& start)
{
    return (path + QLatin1Char('/')).toStdString().rfind(start, 0) == 0;
}

struct FileState {
    bool exists = false;
    long long size = 0;
    long long modified = 0; // nanoseconds

    bool operator==(const FileState& other) const
    {
        return exists == other.exists && size == other.size && modified == other.modified;
    }
};

FileState StateOf(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return {};
    return {true, static_cast<long long>(status.st_size),
            static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec};
}

TEST(TestHome, EveryFolderQtWritesToLiesInTheTestsOwnHome)
{
    EXPECT_PRED2(StartsWith, QDir::homePath(), OwnHome());
    for (const auto location : {QStandardPaths::GenericConfigLocation, QStandardPaths::GenericDataLocation,
                                QStandardPaths::GenericCacheLocation, QStandardPaths::RuntimeLocation})
        EXPECT_PRED2(StartsWith, QStandardPaths::writableLocation(location), OwnHome());
    // The home that the password database names is not the tests' home.
    if (const passwd* user = ::getpwuid(::getuid())) {
        EXPECT_NE(QDir::homePath(), QDir(QString::fromLocal8Bit(user->pw_dir)).absolutePath());
    }
}

TEST(TestHome, AFileDialogsHistoryStaysOutOfTheRealHome)
{
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const std::string realHistory = std::string(user->pw_dir) + "/.config/QtProject.conf";
    const FileState before = StateOf(realHistory);

    Sandbox folder;
    {
        QFileDialog dialog(nullptr, QStringLiteral("Open"), QString::fromStdString(folder.path()));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.show();
        dialog.close();
    } // a dialog of Qt's own keeps its history as it goes

    EXPECT_TRUE(FileExists(OwnHome() + "config/QtProject.conf"));
    EXPECT_TRUE(StateOf(realHistory) == before) << realHistory << " was written";
}

} // namespace
} // namespace tessaro::test
