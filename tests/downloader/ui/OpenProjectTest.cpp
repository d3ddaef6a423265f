// Open Project: the open-file dialog, then the project file that the project
// name field names, read into the fields.
#include "UiTestSupport.h"

// Local
#include "UpDown.h"

// Qt
#include <QAction>
#include <QTest>

#include <filesystem>
#include <tuple>

namespace tessaro::test {
namespace {

// A project file as the download job writes it.
const char kProject[] = "[Main]\r\n"
                        "Project=Harbour.tqp\r\n"
                        "SaveDirectory=/data/projects/\r\n"
                        "PicDirectory=/data/projects/Harbour/\r\n"
                        "Scale=15\r\n"
                        "Logfile=/data/projects/Harbour.log\r\n"
                        "[Area]\r\n"
                        "Toplatitude=40.0\r\n"
                        "Bottomlatitude=39.95\r\n"
                        "LeftLongitude=-75.0\r\n"
                        "RightLongitude=-74.95\r\n"
                        "[Pictures]\r\n"
                        "Min=1000\r\nMax=1100\r\nx=2\r\ny=2\r\n";

// Holds the seven main-window field texts in one value, so a failed comparison prints every field
// at once through operator<< below.
struct Fields {
    std::string project, save, zoom, top, bottom, left, right;
    bool operator==(const Fields& other) const
    {
        // std::tie compares member by member, so two Fields are equal only when all seven strings
        // match.
        return std::tie(project, save, zoom, top, bottom, left, right) ==
               std::tie(other.project, other.save, other.zoom, other.top, other.bottom, other.left, other.right);
    }
};

// Lets gtest print a Fields value in braces in a failed EXPECT_EQ, in the same order the struct
// declares its members.
std::ostream& operator<<(std::ostream& out, const Fields& f)
{
    return out << "{" << f.project << ", " << f.save << ", " << f.zoom << ", " << f.top << ", " << f.bottom << ", "
               << f.left << ", " << f.right << "}";
}

// Reads Edit7, Edit8, Edit6, Edit3, Edit1, Edit2 and Edit4 into project, save, zoom, top, bottom,
// left and right, in that order.
Fields fieldsOf(const TfrmTQP& w)
{
    return {w.Edit7->text().toStdString(), w.Edit8->text().toStdString(), w.Edit6->text().toStdString(),
            w.Edit3->text().toStdString(), w.Edit1->text().toStdString(), w.Edit2->text().toStdString(),
            w.Edit4->text().toStdString()};
}

// Scale=15 from kProject lands in zoom and the four [Area] values in the coordinates;
// PicDirectory, Logfile and [Pictures] have no field compared here.
const Fields kHarbour{"Harbour.tqp", "/data/projects/", "15", "40.0", "39.95", "-75.0", "-74.95"};

class OpenProjectTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        // The window reads this file when it opens, and its scale, psav and prjname become the
        // zoom, save and project values of "before".
        WriteFileBytes(optionsFile(), "[Main]\r\nscale=9\r\npsav=/start\r\nprjname=MyProject.tqp\r\n");
    }
    // What the fields hold before Open Project.
    const Fields before{"MyProject.tqp", "/start", "9", "1", "2", "3", "4"};
    // The options file sets no coordinates, so they are typed as 1 to 4; any coordinate field the
    // reading leaves alone then stays visible as its digit.
    TfrmTQP& openWithCoordinates()
    {
        TfrmTQP& w = open();
        w.Edit3->setText("1");
        w.Edit1->setText("2");
        w.Edit2->setText("3");
        w.Edit4->setText("4");
        return w;
    }
};

TEST_F(OpenProjectTest, PickedFileFillsTheFields)
{
    WriteFileBytes(sandbox.file("Harbour.tqp"), kProject);
    TfrmTQP& w = openWithCoordinates();
    // Queues the answer the scripted dialogs hand back for the next open-file request, in place of
    // a real file chooser.
    dialogs.fileAnswers.push_back(QString::fromStdString(sandbox.file("Harbour.tqp")));

    QTest::mouseClick(w.Button2, Qt::LeftButton);

    EXPECT_EQ(fieldsOf(w), kHarbour);
    // The spinner follows the zoom field and reads 15 as well.
    EXPECT_EQ(w.UpDown1->position(), 15);
    // Reading a whole valid project file shows no message.
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(OpenProjectTest, DialogIsTitledOpenAndTakesATypedMissingName)
{
    TfrmTQP& w = open();
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    // No answer is queued here, so the dialog counts as cancelled; the request is still recorded
    // with its settings.
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    const FileRequest& request = dialogs.fileRequests.front();
    EXPECT_EQ(request.mode, FileRequest::Mode::OpenAny);
    EXPECT_EQ(request.title, QStringLiteral("Open"));
    EXPECT_EQ(request.filter, QStringLiteral("Satellite Image file (*.tqp)"));
    // An empty default suffix together with OpenAny lets a typed name that does not exist come
    // back unchanged, as MissingFileNameLandsInTheFieldAndNothingIsRead shows.
    EXPECT_TRUE(request.defaultSuffix.isEmpty());
}

TEST_F(OpenProjectTest, FileMenuItemDoesTheSame)
{
    WriteFileBytes(sandbox.file("Harbour.tqp"), kProject);
    TfrmTQP& w = openWithCoordinates();
    dialogs.fileAnswers.push_back(QString::fromStdString(sandbox.file("Harbour.tqp")));

    w.OpenProject1->trigger();

    // The menu item raises exactly one dialog, the same one the button raises.
    EXPECT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(fieldsOf(w), kHarbour);
}

TEST_F(OpenProjectTest, CancelledDialogStillReadsTheFileNamedInTheWorkingFolder)
{
    WriteFileBytes(sandbox.file("MyProject.tqp"), kProject);
    // WorkingFolder makes the sandbox the current folder for this scope, so the relative name
    // MyProject.tqp in the project field resolves to the file written above.
    WorkingFolder cwd(sandbox.path());
    TfrmTQP& w = openWithCoordinates();

    // No answer is queued, so the dialog is cancelled, and the file the project field names is
    // read anyway.
    QTest::mouseClick(w.Button2, Qt::LeftButton);

    EXPECT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(fieldsOf(w), kHarbour);
}

TEST_F(OpenProjectTest, CancelledDialogWithoutSuchAFileChangesNothing)
{
    WorkingFolder cwd(sandbox.path());
    TfrmTQP& w = openWithCoordinates();
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    // No MyProject.tqp exists in the working folder, so every field keeps its earlier value.
    EXPECT_EQ(fieldsOf(w), before);
}

TEST_F(OpenProjectTest, MissingFileNameLandsInTheFieldAndNothingIsRead)
{
    TfrmTQP& w = openWithCoordinates();
    const QString missing = QString::fromStdString(sandbox.file("Typed.tqp"));
    dialogs.fileAnswers.push_back(missing);

    QTest::mouseClick(w.Button2, Qt::LeftButton);

    Fields expected = before;
    // Only the project field takes the picked name, with its full path; nothing is read, so the
    // other six fields keep their values.
    expected.project = missing.toStdString();
    EXPECT_EQ(fieldsOf(w), expected);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(OpenProjectTest, FileWithoutProjectKeyEmptiesTheProjectName)
{
    std::string withoutProject = kProject;
    // 21 is the length of "Project=Harbour.tqp\r\n", 19 characters plus CR and LF, so the whole
    // line goes.
    withoutProject.erase(withoutProject.find("Project=Harbour.tqp\r\n"), 21);
    WriteFileBytes(sandbox.file("Harbour.tqp"), withoutProject);
    TfrmTQP& w = openWithCoordinates();
    dialogs.fileAnswers.push_back(QString::fromStdString(sandbox.file("Harbour.tqp")));

    QTest::mouseClick(w.Button2, Qt::LeftButton);

    Fields expected = kHarbour;
    // A missing Project key empties the project field rather than keeping the old name, while
    // every other field is still read.
    expected.project = "";
    EXPECT_EQ(fieldsOf(w), expected);
}

TEST_F(OpenProjectTest, LetterAsScaleStopsTheReadingSilently)
{
    std::string letterScale = kProject;
    // 8 is the length of "Scale=15", which becomes "Scale=z".
    letterScale.replace(letterScale.find("Scale=15"), 8, "Scale=z");
    WriteFileBytes(sandbox.file("Harbour.tqp"), letterScale);
    TfrmTQP& w = openWithCoordinates();
    dialogs.fileAnswers.push_back(QString::fromStdString(sandbox.file("Harbour.tqp")));

    QTest::mouseClick(w.Button2, Qt::LeftButton);

    // Reading stops at the letter: Project and SaveDirectory, read before it, are taken, while the
    // zoom and the four coordinates keep their earlier values, and no message appears.
    Fields expected = before;
    expected.project = "Harbour.tqp";
    expected.save = "/data/projects/";
    EXPECT_EQ(fieldsOf(w), expected);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(OpenProjectTest, FolderNamedLikeAProjectIsNotRead)
{
    // A folder with the project extension is picked; it is not read as a project, so the save path
    // stays and no message appears.
    std::filesystem::create_directory(sandbox.file("Folder.tqp"));
    TfrmTQP& w = openWithCoordinates();
    dialogs.fileAnswers.push_back(QString::fromStdString(sandbox.file("Folder.tqp")));
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    EXPECT_EQ(fieldsOf(w).save, before.save);
    EXPECT_TRUE(messages.shown.empty());
}

} // namespace
} // namespace tessaro::test
