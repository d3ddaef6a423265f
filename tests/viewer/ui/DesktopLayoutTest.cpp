// glimpr on a desktop: installed, its blank picture lies in ../share/tessaro/;
// its file dialogs open where projects are, not in the working folder.
#include "ViewerFixture.h"

#include <QDir>

#include <filesystem>

namespace tessaro::test {
namespace {

TEST_F(ViewerTest, AnInstalledProgramShowsTheBlankUnderShareForAMissingTile)
{
    // The fixture's program folder is <sandbox>/program/: installed, its data
    // is in <sandbox>/share/tessaro/.
    const std::string share = sandbox.file("share/tessaro");
    std::filesystem::create_directories(share);
    std::filesystem::rename(programFolder + "blank.jpeg", share + "/blank.jpeg");
    makeProject(2, 2, {{1, 2}});
    openWindow();
    openProject();
    ASSERT_TRUE(messages.boxes.empty());
    expectViewShows(1, 1, 0, 0);
}

TEST_F(ViewerTest, DialogsOpenInTheSaveFolderThenWhereTheLastProjectWas)
{
    const QString saveFolder = QDir::homePath() + "/duzivuvav";
    makeProject(1, 1);
    openWindow();

    files.saveAnswer.reset();
    window->Saveto1Click();
    // Cancelled, and then a name that is no project: the folder stays.
    files.openAnswer.reset();
    window->OpenProject1Click();
    files.openAnswer = QString::fromStdString(sandbox.file("elsewhere/none.tqp"));
    window->OpenProject1Click();
    // Opened: both dialogs move to its folder.
    openProject();
    window->OpenProject1Click();
    window->Saveto1Click();

    std::vector<QString> folders;
    for (const FileRequest& request : files.requests)
        folders.push_back(request.folder);
    const QString projectFolder = QString::fromStdString(sandbox.path());
    const std::vector<QString> expected = {saveFolder, saveFolder,    saveFolder,
                                           saveFolder, projectFolder, projectFolder};
    EXPECT_EQ(folders, expected);
}

} // namespace
} // namespace tessaro::test
