// The combine window, opened for real without a screen.
#include "FileDialogs.h"
#include "GuiWait.h"
#include "IniFile.h"
#include "JpegTestFiles.h"
#include "MapFixtures.h"
#include "Messages.h"
#include "ModalResponder.h"
#include "MosaicFixtures.h"
#include "ProgramProcess.h"
#include "Sandbox.h"
#include "Tfrmcbine.h"
#include "UpDown.h"

#include <gtest/gtest.h>

// Qt
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// POSIX
#include <signal.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>

using namespace tessaro;
using namespace tessaro::test;

namespace {

// A box as it would have opened, with the state of the window at that moment.
struct Shown {
    QString title;
    QString text;
    // Whether "Combine Images..." was enabled when the box opened.
    bool combineButtonEnabled;
    QString log; // the combine log when the box opened
};

// Records every box instead of showing it. The general error report is
// recorded under the title stitchr gives it, the program's name. Questions
// are answered with `answer` and kept.
class RecordingMessages : public Messages {
public:
    // Every kind of box ends in record(), under its own title, so a test can check which kind was
    // used.
    void show(const QString& title, const QString& text) override { record(title, text); }
    void warning(const QString& text) override { record("Warning", text); }
    void reportError(const QString& text) override { record("stitchr", text); }
    // Kept as "title|text"; the answer is whatever the test set beforehand.
    bool ask(const QString& title, const QString& text) override
    {
        asked.push_back(title + "|" + text);
        return answer;
    }

    // Set by the fixture once the window exists; while it is null, the button reads as disabled
    // and the log as empty.
    QWidget* window = nullptr;
    std::vector<Shown> shown;
    std::vector<QString> asked;
    bool answer = false;

private:
    // Reads Button1 and Memo1 when the box is asked for, so a test can check what the window
    // showed behind it.
    void record(const QString& title, const QString& text)
    {
        const auto* button = window ? window->findChild<QPushButton*>("Button1") : nullptr;
        const auto* memo = window ? window->findChild<QPlainTextEdit*>("Memo1") : nullptr;
        shown.push_back({title, text, button && button->isEnabled(), memo ? memo->toPlainText() : QString()});
    }
};

// Answers the open dialog with `projectFile` and the save dialog with
// `imageFile` (nothing = cancelled), and keeps what each was asked.
class CannedDialogs : public FileDialogs {
public:
    // Save requests get imageFile and any other mode gets projectFile; every request is kept for
    // its title, filter, suffix and folder.
    std::optional<QString> chooseFile(QWidget*, const FileRequest& request) override
    {
        requests.push_back(request);
        return request.mode == FileRequest::Mode::Save ? imageFile : projectFile;
    }
    // Asking for a folder fails the test.
    std::optional<QString> chooseFolder(QWidget*, const QString&, const QString&) override
    {
        ADD_FAILURE() << "the combine window asks for no folder";
        return std::nullopt;
    }
    std::optional<QString> projectFile;
    std::optional<QString> imageFile;
    std::vector<FileRequest> requests;
};

class CombineWindowTest : public testing::Test {
protected:
    // Members are built in the order they are declared, so sandbox, messages and dialogs exist
    // before the window takes them and program() is read.
    CombineWindowTest() : window(messages, dialogs, QString::fromStdString(program()))
    {
        // Lets recorded boxes read this window's controls.
        messages.window = &window;
        std::filesystem::create_directories(pictures());
        std::filesystem::create_directories(program());
        // The blank tile, beside the program folder the window is given.
        WriteFileBytes(program() + "/blank.bmp", MakeBlankBitmap());
        // Shown for real, so sizes, visibility and closing behave as on a screen.
        window.show();
    }

    // Ends in a slash, since the project and the log join tile names straight onto it.
    std::string pictures() const { return sandbox.file("MyProject") + "/"; }
    std::string program() const { return sandbox.file("program"); }

    // A project file as the downloader leaves it.
    std::string writeProject(const TileGrid& grid, bool withTiles = true)
    {
        if (withTiles) WriteTiles(pictures(), grid);
        const std::string path = sandbox.file("MyProject.tqp");
        IniFile project(path);
        project.writeString("Main", "PicDirectory", pictures());
        project.writeString("Main", "Scale", "13");
        project.writeString("Area", "Toplatitude", "40.0");
        project.writeString("Area", "LeftLongitude", "-75.0");
        project.writeInteger("Pictures", "Min", 1000);
        // For 2 rows, Max = 1000 + 100 * 1 = 1100.
        project.writeInteger("Pictures", "Max", 1000 + 100 * (grid.rows - 1));
        project.writeInteger("Pictures", "x", grid.columns);
        project.writeInteger("Pictures", "y", grid.rows);
        return path;
    }

    // Looks a control up by its object name; a missing one is a test failure and comes back null.
    template <typename T> T* control(const char* name)
    {
        T* found = window.findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // One entry a line of the log.
    QStringList logLines() { return control<QPlainTextEdit>("Memo1")->toPlainText().split('\n'); }

    // "Combine Images...", then the window's own event loop until the job's
    // end has been shown.
    void combine() { CombineIn(window); }

    // Static so that other windows, built inside a test, can be combined the same way; LetQtWork
    // keeps the event loop running while the job works, for up to a minute.
    static void CombineIn(Tfrmcbine& frmcbine)
    {
        QTest::mouseClick(frmcbine.findChild<QPushButton*>("Button1"), Qt::LeftButton);
        EXPECT_TRUE(WaitUntil([&] { return !frmcbine.combining(); }, std::chrono::seconds(60), LetQtWork));
    }

    // A project placed on the map whose tiles take a while: large pictures
    // (each cut to 256 x 256), all links to one file.
    std::string writeSlowProject(int side)
    {
        WriteFileBytes(sandbox.file("large.jpeg"), EncodeSolidJpeg(1024, 1024, 10, 20, 30));
        for (int r = 0; r < side; ++r)
            for (int c = 0; c < side; ++c)
                std::filesystem::create_symlink(sandbox.file("large.jpeg"), pictures() +
                                                                                std::to_string(1000 + 100 * r) + "-" +
                                                                                std::to_string(c + 1) + ".jpeg");
        return writeProject({side, side, {}}, false);
    }

    // A slow project in Edit1 and "out/area" in Edit2.
    void fillSlowCombine(Tfrmcbine& frmcbine, int side)
    {
        // The project goes into the field by hand, so no dialog is involved.
        frmcbine.findChild<QLineEdit*>("Edit1")->setText(QString::fromStdString(writeSlowProject(side)));
        std::filesystem::create_directories(sandbox.file("out"));
        frmcbine.findChild<QLineEdit*>("Edit2")->setText(QString::fromStdString(sandbox.file("out/area")));
    }

    // Files of `folder` under a temporary name.
    static std::size_t Temporaries(const std::string& folder)
    {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().find(".part-") != std::string::npos) ++count;
        return count;
    }

    // Starts the combine, waits until its first file is under way in `out`,
    // then does `act`.
    void combineUntilWriting(const std::function<void()>& act)
    {
        control<QPushButton>("Button1")->click();
        ASSERT_TRUE(
            WaitUntil([&] { return Temporaries(sandbox.file("out")) > 0; }, std::chrono::seconds(30), LetQtWork));
        act();
    }

    // Combines with `signal` raised while the first file is written; what the
    // program's event loop ends with (-1: it did not end within a minute).
    int combineRaising(int signal)
    {
        combineUntilWriting([signal] { ::raise(signal); });
        QTimer::singleShot(60000, [] { QCoreApplication::exit(-1); });
        return QApplication::exec();
    }

    // Declared before the window, which depends on all three.
    Sandbox sandbox;
    RecordingMessages messages;
    CannedDialogs dialogs;
    Tfrmcbine window;
};

} // namespace

TEST_F(CombineWindowTest, StartsWithItsCaptionAndFields)
{
    EXPECT_EQ(window.windowTitle(), "Combine Image");
    EXPECT_EQ(window.size(), QSize(479, 417));
    EXPECT_EQ(control<QLineEdit>("Edit1")->text(), "");
    EXPECT_EQ(control<QLineEdit>("Edit2")->text(), "");
    // The size limit in megabytes, with a thousands separator; it is changed with the spinner
    // only.
    EXPECT_EQ(control<QLineEdit>("Edit3")->text(), "1,000");
    EXPECT_TRUE(control<QLineEdit>("Edit3")->isReadOnly());
    EXPECT_EQ(control<QLabel>("StatusPanel0")->text(), "Curent File name:");
    EXPECT_EQ(control<QPushButton>("Button1")->text(), "Combine Images...");
    // Label2 is the label of the project field.
    EXPECT_EQ(control<QLabel>("Label2")->buddy(), control<QLineEdit>("Edit1"));
}

TEST_F(CombineWindowTest, BannerShowsAtItsOwnSize)
{
    auto* banner = control<QLabel>("Image1");
    ASSERT_NE(banner, nullptr);
    // The pixmap and the label share one size, and nothing is scaled.
    EXPECT_EQ(banner->pixmap().size(), QSize(308, 84));
    EXPECT_EQ(banner->size(), QSize(308, 84));
    EXPECT_FALSE(banner->hasScaledContents());
}

TEST_F(CombineWindowTest, LabelsAndButtonsShowTheirWholeText)
{
    for (const char* name : {"Button1", "Button2", "Button3"}) {
        const QPushButton* button = control<QPushButton>(name);
        // At least the width Qt asks for, so no text is cut, and inside the window.
        EXPECT_GE(button->width(), button->sizeHint().width()) << name;
        EXPECT_LE(button->geometry().right(), window.width()) << name;
    }
    for (const char* name : {"Label1", "Label2", "Label3", "Label4"}) {
        const QLabel* label = control<QLabel>(name);
        EXPECT_GE(label->width(), label->sizeHint().width()) << name;
        // Labels with a field further up stand to its left; the log, lower down, is skipped.
        if (label->buddy() && label->buddy()->y() < 200) { // the log sits below its label
            EXPECT_LE(label->geometry().right(), label->buddy()->x()) << name;
        }
    }
}

TEST_F(CombineWindowTest, MissingProjectShowsTheProjectErrorBoxWithAnEmptyLog)
{
    // Old log text, which the refusal has to clear.
    control<QPlainTextEdit>("Memo1")->setPlainText("from the last run");
    control<QLineEdit>("Edit1")->setText(QString::fromStdString(sandbox.file("nothing.tqp")));
    control<QLineEdit>("Edit2")->setText(QString::fromStdString(sandbox.file("area")));
    combine();

    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].title, "Error");
    EXPECT_EQ(messages.shown[0].text, "Project error,Please select another Project");
    EXPECT_EQ(control<QPlainTextEdit>("Memo1")->toPlainText(), "");
    // The project is refused before the output name gets ".bmp".
    EXPECT_EQ(control<QLineEdit>("Edit2")->text().toStdString(), sandbox.file("area")); // not yet extended
    EXPECT_FALSE(FileExists(sandbox.file("area1.bmp")));
}

TEST_F(CombineWindowTest, RefusedOutputNamesShowTheNameErrorBox)
{
    control<QLineEdit>("Edit1")->setText(QString::fromStdString(writeProject({1, 1, {}})));
    // Each typed name, with the text the field holds after the refusal: "area" has already become
    // "area.bmp", and an empty name stays empty.
    const std::vector<std::pair<QString, QString>> names = {{"area", "area.bmp"}, {"", ""}};
    for (const auto& [typed, extended] : names) {
        messages.shown.clear();
        control<QLineEdit>("Edit2")->setText(typed);
        combine();
        ASSERT_EQ(messages.shown.size(), 1u) << typed.toStdString();
        EXPECT_EQ(messages.shown[0].title, "Error");
        EXPECT_EQ(messages.shown[0].text, "Combine Image file name error,Please check the selected combine Image name");
        EXPECT_EQ(control<QLineEdit>("Edit2")->text(), extended);
    }
    // No bitmap reached the sandbox or the picture folder.
    for (const std::string& folder : {sandbox.path(), pictures()})
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            EXPECT_NE(entry.path().extension(), ".bmp") << entry.path();
}

TEST_F(CombineWindowTest, RunWritesTheMosaicAndLogsEachStep)
{
    // The tile at row 0, column 2 (1000-3) is left out, so five "Image added" lines are expected.
    const TileGrid grid{3, 2, {{0, 2}}};
    control<QLineEdit>("Edit1")->setText(QString::fromStdString(writeProject(grid)));
    std::filesystem::create_directories(sandbox.file("out"));
    const std::string output = sandbox.file("out/area1.bmp");
    control<QLineEdit>("Edit2")->setText(QString::fromStdString(sandbox.file("out/area")));
    combine();

    // The field shows the name with ".bmp"; the band itself gets the number 1.
    EXPECT_EQ(control<QLineEdit>("Edit2")->text().toStdString(), sandbox.file("out/area.bmp"));
    ExpectMosaicPixels(ReadFileBytes(output), grid, 0, 2);

    const QStringList lines = logLines();
    const QString pics = QString::fromStdString(pictures());
    // The first line holds the time, so it is taken as it stands and only its start is checked
    // below.
    const QStringList expected = {
        lines.value(0),
        QString(61, '-'),
        "",
        "Filemap successfully created!",
        "Image added:" + pics + "1100-1.bmp",
        "Image added:" + pics + "1100-2.bmp",
        "Image added:" + pics + "1100-3.bmp",
        "Image added:" + pics + "1000-1.bmp",
        "Image added:" + pics + "1000-2.bmp",
        "area1.bmphas been successfuly created!",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(lines.value(0).startsWith("Begin Image combine as "));
    // The status panel shows the last file written.
    EXPECT_EQ(control<QLabel>("StatusPanel1")->text().toStdString(), output);

    // The closing box comes while the button is still disabled; afterwards it
    // is enabled again.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].title, "Info");
    EXPECT_EQ(messages.shown[0].text, "Finish combining image files !");
    // The box came before the button was enabled again.
    EXPECT_FALSE(messages.shown[0].combineButtonEnabled);
    EXPECT_TRUE(control<QPushButton>("Button1")->isEnabled());
}

// The writer's lines reach the log in a few batches rather than one memo
// update (and repaint) each: at most one a batch of events, and the job
// hands its lines over once a tile row; all of them stand in it before the
// closing box.
TEST_F(CombineWindowTest, LogLinesReachTheMemoInBatches)
{
    // Four columns and three rows: 12 tiles.
    const TileGrid grid{4, 3, {}};
    control<QLineEdit>("Edit1")->setText(QString::fromStdString(writeProject(grid)));
    std::filesystem::create_directories(sandbox.file("out"));
    control<QLineEdit>("Edit2")->setText(QString::fromStdString(sandbox.file("out/area")));
    int memoChanges = 0;
    QObject::connect(control<QPlainTextEdit>("Memo1"), &QPlainTextEdit::textChanged, [&] { ++memoChanges; });
    combine();

    const QStringList lines = logLines();
    // Three opening lines, the Filemap line, 12 tile lines and the closing line.
    ASSERT_EQ(lines.size(), 3 + 1 + 12 + 1);
    EXPECT_EQ(lines.last(), "area1.bmphas been successfuly created!");
    // A clear, then at most one batch a tile row and one at the end.
    EXPECT_LE(memoChanges, 1 + grid.rows + 1);
    ASSERT_EQ(messages.shown.size(), 1u);
    // The log was already complete when the closing box opened.
    EXPECT_EQ(messages.shown[0].log, lines.join('\n'));
}

// Ctrl+C or SIGTERM while the window combines: the band being written goes
// with its temporary file, no closing box opens, and the window ends the
// program's event loop with 128 + the signal's number.
TEST_F(CombineWindowTest, SignalDuringACombineRemovesTheBandAndEndsTheProgram)
{
    control<QLineEdit>("Edit1")->setText(QString::fromStdString(writeSlowProject(16)));
    std::filesystem::create_directories(sandbox.file("out"));
    control<QLineEdit>("Edit2")->setText(QString::fromStdString(sandbox.file("out/area")));
    // 128 + SIGTERM (15) = 143.
    EXPECT_EQ(combineRaising(SIGTERM), 128 + SIGTERM);
    EXPECT_TRUE(messages.shown.empty());
    // Neither the band nor its temporary is left.
    EXPECT_TRUE(std::filesystem::is_empty(sandbox.file("out")));
}

// The same while the window writes a map file: its temporary goes and the
// older file of its name stays as it was.
namespace {
// The parameter is the output file name; its suffix picks the format.
class CombineWindowMapSignal : public CombineWindowTest, public testing::WithParamInterface<const char*> {};
} // namespace

TEST_P(CombineWindowMapSignal, RemovesTheTemporaryKeepsTheOlderFileAndEndsTheProgram)
{
    control<QLineEdit>("Edit1")->setText(QString::fromStdString(writeSlowProject(32)));
    std::filesystem::create_directories(sandbox.file("out"));
    const std::string output = sandbox.file(std::string("out/") + GetParam());
    WriteFileBytes(output, "the older file");
    control<QLineEdit>("Edit2")->setText(QString::fromStdString(output));
    // 128 + SIGINT (2) = 130.
    EXPECT_EQ(combineRaising(SIGINT), 128 + SIGINT);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(ReadFileBytes(output), "the older file");
    // Whatever is left in out; only the older file may be there.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.file("out")))
        left.push_back(entry.path().string());
    EXPECT_EQ(left, std::vector<std::string>{output});
}

// Names each case by its suffix: tif, mbtiles, gpkg.
INSTANTIATE_TEST_SUITE_P(Formats, CombineWindowMapSignal, testing::Values("area.tif", "area.mbtiles", "area.gpkg"),
                         [](const auto& test) {
                             const std::string name = test.param;
                             return name.substr(name.find('.') + 1);
                         });

// Closing the window during a combine asks first, then stops the job: the
// file being written goes with its temporary, no box opens, and the window
// is closed when close() returns (the program then ends, as its last window
// has gone).
TEST_F(CombineWindowTest, ClosingDuringACombineStopsItAndRemovesItsTemporary)
{
    // Yes to the question about stopping.
    messages.answer = true;
    fillSlowCombine(window, 16);
    bool closed = false;
    // The window is closed while the first file is still being written.
    combineUntilWriting([&] { closed = window.close(); });

    EXPECT_TRUE(closed);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.combining());
    // Asked once, under the program's name.
    EXPECT_EQ(messages.asked, std::vector<QString>{"stitchr|A combine is running. Stop it and close stitchr?"});
    EXPECT_TRUE(std::filesystem::is_empty(sandbox.file("out")));
    // Nothing of the stopped run reaches the closed window later.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(CombineWindowTest, ClosingAnsweredWithNoLetsTheCombineFinish)
{
    // A 6 x 6 grid, small enough to finish within the minute waited below.
    fillSlowCombine(window, 6);
    bool closed = true;
    // messages.answer is still false, so the question is answered No.
    combineUntilWriting([&] { closed = window.close(); });

    EXPECT_FALSE(closed);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(messages.asked.size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return !window.combining(); }, std::chrono::seconds(60), LetQtWork));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Finish combining image files !");
    // The run went on to write its band.
    EXPECT_TRUE(FileExists(sandbox.file("out/area1.bmp")));
}

// The real question box: Enter answers Yes.
TEST_F(CombineWindowTest, EnterInTheQuestionStopsTheCombineAndCloses)
{
    // Real boxes, parented to the window below, so the question is a real modal QMessageBox.
    QtMessages boxes;
    Tfrmcbine frmcbine(boxes, dialogs, QString::fromStdString(program()));
    boxes.setParent(&frmcbine);
    frmcbine.show();
    fillSlowCombine(frmcbine, 16);
    frmcbine.findChild<QPushButton*>("Button1")->click();
    ASSERT_TRUE(WaitUntil([&] { return Temporaries(sandbox.file("out")) > 0; }, std::chrono::seconds(30), LetQtWork));

    QString question;
    // Runs once a QMessageBox appears, keeps its text and presses Enter.
    const auto answered = ModalResponder::when<QMessageBox>([&](QMessageBox* box) {
        question = box->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    // close() stays in the modal question until the responder answers it.
    EXPECT_TRUE(frmcbine.close());
    // The responder did run.
    EXPECT_TRUE(*answered);
    EXPECT_EQ(question, "A combine is running. Stop it and close stitchr?");
    EXPECT_FALSE(frmcbine.combining());
    EXPECT_TRUE(std::filesystem::is_empty(sandbox.file("out")));
}

TEST_F(CombineWindowTest, FileThatFailsIsLoggedWithItsCauseAndTheRunStillFinishes)
{
    control<QLineEdit>("Edit1")->setText(QString::fromStdString(writeProject({1, 1, {}})));
    // The folder does not exist, so the band cannot be created.
    const std::string output = sandbox.file("no folder/area.bmp");
    control<QLineEdit>("Edit2")->setText(QString::fromStdString(output));
    combine();

    const QStringList lines = logLines();
    // The three opening lines, then the failure and its cause.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[3].toStdString(), sandbox.file("no folder/area1.bmp") + " failed to save to the disk !");
    EXPECT_EQ(lines[4].toStdString(),
              "Cannot create " + sandbox.file("no folder/area1.bmp") + ": No such file or directory");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Finish combining image files !");
}

TEST_F(CombineWindowTest, ProjectPlanningAnImpossibleGridIsRefusedBeforeAnyFile)
{
    const std::string project = sandbox.file("absurd.tqp");
    WriteFileBytes(project, "[Main]\r\nPicDirectory=" + pictures() +
                                "\r\n[Pictures]\r\nMin=1000\r\nMax=100000000\r\nx=3\r\ny=1000000000\r\n");
    control<QLineEdit>("Edit1")->setText(QString::fromStdString(project));
    control<QLineEdit>("Edit2")->setText(QString::fromStdString(sandbox.file("area.bmp")));
    combine();

    const QString refusal = QStringLiteral("The project's grid of 3 columns and 1,000,000,000 rows cannot exist (at "
                                           "most 1,000,000 of each); no mosaic file was written.");
    // The refusal replaces the log, and the same text fills the box.
    EXPECT_EQ(control<QPlainTextEdit>("Memo1")->toPlainText(), refusal);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].title, "Error");
    EXPECT_EQ(messages.shown[0].text, refusal);
    EXPECT_FALSE(FileExists(sandbox.file("area1.bmp")));
}

struct UncombinableCase {
    // The test's name, printed by operator<<.
    const char* name;
    // Appended as they stand, so a case may give an Area section in place of Pictures.
    const char* pictures; // the Pictures section's lines, after the Main section
    // The cause, without the common ending added by the test.
    const char* reason;
};

std::ostream& operator<<(std::ostream& out, const UncombinableCase& c)
{
    return out << c.name;
}

class UncombinableProject : public CombineWindowTest, public testing::WithParamInterface<UncombinableCase> {};

// A grid of no tiles, or none at all, would give empty bitmaps that the log
// calls created: one line and an "Error" box say why, and nothing is written.
TEST_P(UncombinableProject, IsRefusedWithOneLineAndAnErrorBox)
{
    const UncombinableCase& c = GetParam();
    const std::string project = sandbox.file("refused.tqp");
    // The Main section holds the picture folder and scale only; the case supplies the rest.
    WriteFileBytes(project, "[Main]\r\nPicDirectory=" + pictures() + "\r\nScale=13\r\n" + c.pictures);
    control<QLineEdit>("Edit1")->setText(QString::fromStdString(project));
    control<QLineEdit>("Edit2")->setText(QString::fromStdString(sandbox.file("area.bmp")));
    combine();

    // Each reason is followed by the same ending.
    const QString refusal = QString::fromLatin1(c.reason) + QStringLiteral("; no mosaic file was written.");
    EXPECT_EQ(control<QPlainTextEdit>("Memo1")->toPlainText(), refusal);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].title, "Error");
    EXPECT_EQ(messages.shown[0].text, refusal);
    EXPECT_FALSE(FileExists(sandbox.file("area1.bmp")));
    EXPECT_FALSE(FileExists(sandbox.file("area1.bpw")));
}

// The cases give no Pictures section, no rows, no columns, and Max 900 below Min 1000.
INSTANTIATE_TEST_SUITE_P(
    Cases, UncombinableProject,
    testing::Values(UncombinableCase{"StoppedDownload", "[Area]\r\nToplatitude=40.0\r\nLeftLongitude=-75.0\r\n",
                                     "The project file has no Pictures section: its download has not finished"},
                    UncombinableCase{"NoRows", "[Pictures]\r\nMin=1000\r\nMax=1100\r\nx=3\r\ny=0\r\n",
                                     "The project file's grid has 0 rows (Pictures y); it needs at least 1"},
                    UncombinableCase{"NoColumns", "[Pictures]\r\nMin=1000\r\nMax=1100\r\nx=0\r\ny=2\r\n",
                                     "The project file's grid has 0 columns (Pictures x); it needs at least 1"},
                    UncombinableCase{
                        "MaxBelowMin", "[Pictures]\r\nMin=1000\r\nMax=900\r\nx=3\r\ny=2\r\n",
                        "The project file's last row number (Pictures Max 900) is below its first (Min 1000)"}),
    [](const testing::TestParamInfo<UncombinableCase>& param) { return std::string(param.param.name); });

TEST_F(CombineWindowTest, SizeSpinnerStepsByTenBetweenItsLimits)
{
    auto* field = control<QLineEdit>("Edit3");
    auto* spinner = control<UpDown>("UpDown1");
    // Two arrow buttons; their order is not relied on, so each is told apart by its arrow.
    const auto arrows = spinner->findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    QToolButton* up = arrows[0]->arrowType() == Qt::UpArrow ? arrows[0] : arrows[1];
    QToolButton* down = up == arrows[0] ? arrows[1] : arrows[0];

    QTest::mouseClick(up, Qt::LeftButton);
    // One step is 10: 1,000 becomes 1,010.
    EXPECT_EQ(field->text(), "1,010");
    QTest::mouseClick(down, Qt::LeftButton);
    QTest::mouseClick(down, Qt::LeftButton);
    // Two steps down from 1,010 give 990, shown without a separator.
    EXPECT_EQ(field->text(), "990");
    QTest::keyClick(field, Qt::Key_Up);
    // The Up key in the field steps as the arrow does.
    EXPECT_EQ(field->text(), "1,000");
    for (int i = 0; i < 80; ++i)
        QTest::mouseClick(down, Qt::LeftButton);
    // 80 steps of 10 would reach 200; the value stops at its lower limit, 250.
    EXPECT_EQ(field->text(), "250");
    spinner->setPosition(1995);
    QTest::mouseClick(up, Qt::LeftButton);
    // 1,995 + 10 = 2,005 stops at the upper limit, 2,000.
    EXPECT_EQ(field->text(), "2,000");
}

TEST_F(CombineWindowTest, SizeTextThatIsNotANumberIsReportedBeforeTheLogIsCleared)
{
    control<QPlainTextEdit>("Memo1")->setPlainText("kept");
    // A dot is not taken as a thousands separator.
    control<QLineEdit>("Edit3")->setText("1.000");
    combine();
    ASSERT_EQ(messages.shown.size(), 1u);
    // Reported as the general error, under the program's name.
    EXPECT_EQ(messages.shown[0].title, "stitchr");
    EXPECT_EQ(messages.shown[0].text, "'1.000' is not a valid integer value");
    // The size is checked before the log is cleared.
    EXPECT_EQ(control<QPlainTextEdit>("Memo1")->toPlainText(), "kept");
    // The button is enabled again after the refusal.
    EXPECT_TRUE(control<QPushButton>("Button1")->isEnabled());
}

TEST_F(CombineWindowTest, DialogsFillTheirFieldsUnlessCancelled)
{
    dialogs.projectFile = "/data/MyProject.tqp";
    dialogs.imageFile = "/data/area.bmp";
    QTest::mouseClick(control<QPushButton>("Button2"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    EXPECT_EQ(control<QLineEdit>("Edit1")->text(), "/data/MyProject.tqp");
    EXPECT_EQ(control<QLineEdit>("Edit2")->text(), "/data/area.bmp");

    // Both dialogs cancelled now.
    dialogs.projectFile.reset();
    dialogs.imageFile.reset();
    QTest::mouseClick(control<QPushButton>("Button2"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    // A cancelled dialog leaves its field as it was.
    EXPECT_EQ(control<QLineEdit>("Edit1")->text(), "/data/MyProject.tqp");
    EXPECT_EQ(control<QLineEdit>("Edit2")->text(), "/data/area.bmp");
}

TEST_F(CombineWindowTest, OpenProjectAsksForAnExistingProjectAndSaveImageForABitmap)
{
    QTest::mouseClick(control<QPushButton>("Button2"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    ASSERT_EQ(dialogs.requests.size(), 2u);

    const FileRequest& project = dialogs.requests[0];
    EXPECT_EQ(project.mode, FileRequest::Mode::OpenExisting);
    // No title of its own.
    EXPECT_EQ(project.title, "");
    EXPECT_EQ(project.filter, "Satellite Image Project (*.tqp)");
    EXPECT_EQ(project.defaultSuffix, "tqp");

    // No suffix: the combine command adds ".bmp" itself, and only when the
    // name does not already end in it.
    const FileRequest& image = dialogs.requests[1];
    EXPECT_EQ(image.mode, FileRequest::Mode::Save);
    EXPECT_EQ(image.title, "");
    EXPECT_EQ(image.filter, "Bmp file (*.bmp)");
    EXPECT_EQ(image.defaultSuffix, "");
}

TEST_F(CombineWindowTest, DialogsOpenInTheSaveFolderThenWhereTheLastProjectWas)
{
    // The folder where projects are saved by default, under the home folder.
    const QString saveFolder = QDir::homePath() + "/duzivuvav";
    // Before any project: where the downloader saves projects by default.
    dialogs.projectFile.reset();
    QTest::mouseClick(control<QPushButton>("Button2"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    // A project picked from elsewhere moves both dialogs there.
    dialogs.projectFile = "/data/maps/Alps.tqp";
    QTest::mouseClick(control<QPushButton>("Button2"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>("Button2"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    // A cancelled pick keeps the folder.
    dialogs.projectFile.reset();
    QTest::mouseClick(control<QPushButton>("Button2"), Qt::LeftButton);

    std::vector<QString> folders;
    for (const FileRequest& request : dialogs.requests)
        folders.push_back(request.folder);
    // Two requests before any project and the one choosing Alps open in saveFolder; the two after
    // it and the cancelled one open in /data/maps.
    const std::vector<QString> expected = {saveFolder,   saveFolder,   saveFolder,
                                           "/data/maps", "/data/maps", "/data/maps"};
    EXPECT_EQ(folders, expected);
}

// Installed, stitchr finds no blank tile beside itself: it takes the one in
// ../share/tessaro/.
TEST_F(CombineWindowTest, AnInstalledProgramFillsMissingTilesWithTheBlankUnderShare)
{
    const std::string share = sandbox.file("share/tessaro");
    std::filesystem::create_directories(share);
    // program() is sandbox/program, so the blank now lies only in ../share/tessaro as seen from
    // it.
    std::filesystem::rename(program() + "/blank.bmp", share + "/blank.bmp");
    // Tiles 1000-1 and 1100-2 are left out and must be filled with the blank.
    const TileGrid grid{2, 2, {{0, 0}, {1, 1}}};
    control<QLineEdit>("Edit1")->setText(QString::fromStdString(writeProject(grid)));
    std::filesystem::create_directories(sandbox.file("out"));
    control<QLineEdit>("Edit2")->setText(QString::fromStdString(sandbox.file("out/area")));
    combine();

    ExpectMosaicPixels(ReadFileBytes(sandbox.file("out/area1.bmp")), grid, 0, 2);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Finish combining image files !");
}

// stitchr PROJECT.tqp OUTPUT.bmp without a display writes the files the window
// writes, byte for byte, and the window's log lines on standard output.
TEST_F(CombineWindowTest, CommandLineWritesWhatTheWindowWrites)
{
    // Tile 1100-3 is left out, so the blank fills one place.
    const TileGrid grid{3, 2, {{1, 2}}};
    const std::string project = writeProject(grid);
    // The window with the blank tile the program has beside it.
    Tfrmcbine delivered(messages, dialogs, QString::fromStdString(BinDir()));
    delivered.show();
    std::filesystem::create_directories(sandbox.file("window"));
    std::filesystem::create_directories(sandbox.file("command line"));
    delivered.findChild<QLineEdit*>("Edit1")->setText(QString::fromStdString(project));
    delivered.findChild<QLineEdit*>("Edit2")->setText(QString::fromStdString(sandbox.file("window/area.bmp")));
    CombineIn(delivered);
    const QStringList memo = delivered.findChild<QPlainTextEdit*>("Memo1")->toPlainText().split('\n');

    // The same project, into a folder of its own.
    const ProgramResult result = RunProgram(BinDir() + "/stitchr", {project, sandbox.file("command line/area.bmp")});
    EXPECT_EQ(result.status, 0) << result.err;

    std::map<std::string, std::string> byWindow, byCommandLine;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.file("window")))
        byWindow[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.file("command line")))
        byCommandLine[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
    // Three files expected.
    EXPECT_EQ(byWindow.size(), 3u) << "a band, its world file and its GDAL sidecar";
    // Same file names with the same bytes.
    EXPECT_TRUE(byWindow == byCommandLine);

    // The same lines but for the time in the first.
    const std::vector<std::string> lines = Lines(result.out);
    // One line on standard output for each line of the log.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(memo.size()));
    EXPECT_EQ(lines[0].rfind("Begin Image combine as ", 0), 0u);
    // From the second line on, each one is the same as in the log.
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], memo[static_cast<int>(i)].toStdString());
}

namespace {

struct FormatCase {
    // The test's name, printed by operator<<.
    const char* name;
    // Index 0 is "BMP bands".
    int choice; // in the format list
    // The suffix the choice gives the output name.
    const char* suffix;
    int minZoom; // -1: auto
};

std::ostream& operator<<(std::ostream& out, const FormatCase& c)
{
    return out << c.name;
}

class CombineWindowFormats : public CombineWindowTest, public testing::WithParamInterface<FormatCase> {};

} // namespace

// The format choice gives the output name its suffix, and the window then
// writes, byte for byte, the file that the command line writes for that name.
TEST_P(CombineWindowFormats, ChoiceGivesTheSuffixAndTheCommandLinesFile)
{
    const FormatCase& c = GetParam();
    std::filesystem::create_directories(sandbox.file("map"));
    // A project for the map formats, written into the map folder.
    const std::string project = MapProject::Write(sandbox.file("map"));
    std::filesystem::create_directories(sandbox.file("window"));
    std::filesystem::create_directories(sandbox.file("command line"));
    Tfrmcbine delivered(messages, dialogs, QString::fromStdString(BinDir()));
    delivered.show();
    delivered.findChild<QLineEdit*>("Edit1")->setText(QString::fromStdString(project));
    auto* name = delivered.findChild<QLineEdit*>("Edit2");
    name->setText(QString::fromStdString(sandbox.file("window/area.bmp")));
    auto* choice = delivered.findChild<QComboBox*>("FormatChoice");
    ASSERT_NE(choice, nullptr);
    // Four formats to choose from.
    ASSERT_EQ(choice->count(), 4);
    EXPECT_EQ(choice->itemText(0), "BMP bands");
    choice->setCurrentIndex(c.choice);
    // The suffix is replaced when the choice changes: area.bmp becomes area.tif.
    EXPECT_EQ(name->text().toStdString(), sandbox.file(std::string("window/area") + c.suffix));
    delivered.findChild<QSpinBox*>("MinZoom")->setValue(c.minZoom);
    CombineIn(delivered);

    std::vector<std::string> arguments{project, sandbox.file(std::string("command line/area") + c.suffix)};
    // The command line gets --min-zoom only for a set zoom; -1 leaves it out.
    if (c.minZoom >= 0) arguments.insert(arguments.end(), {"--min-zoom", std::to_string(c.minZoom)});
    const ProgramResult result = RunProgram(BinDir() + "/stitchr", arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string byWindow = ReadFileBytes(sandbox.file(std::string("window/area") + c.suffix));
    // A file really was written, so the comparison is between two real files.
    EXPECT_FALSE(byWindow.empty());
    EXPECT_TRUE(byWindow == ReadFileBytes(sandbox.file(std::string("command line/area") + c.suffix)));

    // Back to bands: the name is a bitmap's again.
    choice->setCurrentIndex(0);
    // The ".bmp" suffix comes back.
    EXPECT_EQ(name->text().toStdString(), sandbox.file("window/area.bmp"));
}

INSTANTIATE_TEST_SUITE_P(Formats, CombineWindowFormats,
                         testing::Values(FormatCase{"GeoTiff", 1, ".tif", -1},
                                         FormatCase{"MbTiles", 2, ".mbtiles", 12}),
                         [](const auto& test) { return std::string(test.param.name); });
