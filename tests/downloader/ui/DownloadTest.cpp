// Whole downloads clicked through the real Download button, against the local
// tile service over loopback: the real job, its workers, the window's
// hand-over between threads, the status panels and the count field.
#include "UiTestSupport.h"

#include "GuiWait.h"
#include "IniFile.h"
#include "JpegDecoder.h"
#include "ProcessThreads.h"
#include "ProgramProcess.h"
#include "TileServerProcess.h"

#include <QAction>
#include <QDialog>
#include <QPointer>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>

namespace tessaro::test {
namespace {

// What a run leaves of a project, with what changes from run to run taken
// out: the times of the first and the closing line, the order of the
// workers' lines (they run side by side).
std::vector<std::string> Comparable(std::vector<std::string> lines)
{
    auto firstWorker = lines.end(), lastWorker = lines.end();
    for (auto line = lines.begin(); line != lines.end(); ++line) {
        for (const std::string prefix :
             {"Begin downloading the satellite images at ", "Finish downloading satellite images at "})
            if (line->rfind(prefix, 0) == 0) *line = prefix + "<when>";
        if (line->rfind("Success download ....", 0) == 0) {
            if (firstWorker == lines.end()) firstWorker = line;
            lastWorker = line + 1;
        }
    }
    if (firstWorker != lines.end()) std::sort(firstWorker, lastWorker);
    return lines;
}

std::map<std::string, std::string> FilesOf(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
    return files;
}

const QString kDashes(103, QLatin1Char('-'));

class DownloadTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        TileServerOptions options;
        // Slow enough that a job is still busy when the test presses Stop.
        options.latencyMs = 200;
        server = std::make_unique<TileServerProcess>(options);
        WriteFileBytes(optionsFile(), "[Main]\r\ntilehost=" + server->host() + "\r\n");
        saveFolder = sandbox.file("projects");
    }

    void fillIn(TfrmTQP& w, const char* project, const char* top, const char* bottom, const char* left,
                const char* right)
    {
        w.Edit7->setText(QString::fromLatin1(project));
        w.Edit8->setText(QString::fromStdString(saveFolder));
        w.Edit3->setText(QString::fromLatin1(top));
        w.Edit1->setText(QString::fromLatin1(bottom));
        w.Edit2->setText(QString::fromLatin1(left));
        w.Edit4->setText(QString::fromLatin1(right));
        w.Edit6->setText(QStringLiteral("13"));
    }

    // Runs `act` once, inside the job's event processing, as soon as
    // `ready` holds.
    void during(std::function<bool()> ready, std::function<void()> act)
    {
        watcher = std::make_unique<QTimer>();
        watcher->setInterval(1);
        QObject::connect(watcher.get(), &QTimer::timeout, [this, ready, act] {
            if (!ready()) return;
            watcher->stop();
            act();
        });
        watcher->start();
    }

    int tileFiles(const std::string& pictureFolder) const
    {
        int count = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(pictureFolder, error))
            if (entry.path().extension() == ".jpeg") ++count;
        return count;
    }

    QStringList memoLines() const { return window->Memo1->toPlainText().split(QLatin1Char('\n')); }

    std::unique_ptr<TileServerProcess> server;
    std::unique_ptr<QTimer> watcher;
    std::string saveFolder;
};

TEST_F(DownloadTest, StoppedOnceThenCompleted)
{
    TfrmTQP& w = openActive();

    // A degree square at zoom 13, some 700 tiles: the scan is still waiting
    // for free workers when the first tiles arrive.
    fillIn(w, "Wide", "40.0", "39.0", "-75.0", "-74.0");
    QString captionDuringJob, threadsDuringJob;
    bool stopped = false;
    // Once tiles arrive and the scan has waited for a free worker: on a slow
    // machine the first tile may arrive before that.
    during([&] { return !w.Edit5->text().isEmpty() && !w.statusPanel(1)->text().isEmpty(); },
           [&] {
               captionDuringJob = w.Button1->text();
               threadsDuringJob = w.statusPanel(1)->text();
               QTest::mouseClick(w.Button1, Qt::LeftButton);
               stopped = true;
           });
    ClickDownloadAndWait(w);

    ASSERT_TRUE(stopped);
    EXPECT_EQ(captionDuringJob, QStringLiteral("&Stop"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Total thread:\\d+$")).match(threadsDuringJob).hasMatch())
        << threadsDuringJob.toStdString();
    EXPECT_EQ(messages.shown, std::vector<Shown>{Box("Info", "Downloading has been stopped")});
    EXPECT_EQ(w.Button1->text(), QStringLiteral("&Download"));
    // "Total thread: 0" from the Stop, or "Total thread:0" when the Stop came
    // while the scan waited for a free worker and that wait wrote last.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Total thread: ?0$")).match(w.statusPanel(1)->text()).hasMatch())
        << w.statusPanel(1)->text().toStdString();
    // The count field shows every tile this job saved, and no more.
    const int savedWhenStopped = tileFiles(saveFolder + "/Wide/");
    EXPECT_GT(savedWhenStopped, 0);
    EXPECT_EQ(w.Edit5->text(), QString::number(savedWhenStopped));
    // A stopped job writes no grid size and no summary; its log and its log
    // file end with its account.
    EXPECT_EQ(ReadFileBytes(saveFolder + "/Wide.tqp").find("[Pictures]"), std::string::npos);
    const QStringList stoppedLines = memoLines();
    ASSERT_GE(stoppedLines.size(), 4);
    EXPECT_TRUE(stoppedLines[0].startsWith(QStringLiteral("Begin downloading the satellite images at ")));
    EXPECT_EQ(stoppedLines[1], kDashes);
    EXPECT_FALSE(w.Memo1->toPlainText().contains(QStringLiteral("Total images: ")));
    const QString account = stoppedLines[stoppedLines.size() - 2];
    EXPECT_TRUE(
        account.startsWith(QStringLiteral("Saved %1 new tiles, 0 were already present, ").arg(savedWhenStopped)))
        << account.toStdString();
    EXPECT_TRUE(account.endsWith(QStringLiteral(" not fetched."))) << account.toStdString();
    EXPECT_NE(ReadFileBytes(saveFolder + "/Wide.log").find(account.toStdString() + "\r\n"), std::string::npos);

    // The worked example: two rows of two tiles.
    messages.shown.clear();
    fillIn(w, "MyProject", "40.0", "39.95", "-75.0", "-74.95");
    ClickDownloadAndWait(w);

    EXPECT_EQ(messages.shown, std::vector<Shown>{Box("Infomation", "All images has been downloaded!")});
    EXPECT_EQ(w.Button1->text(), QStringLiteral("&Download"));
    EXPECT_EQ(w.statusPanel(1)->text(), QStringLiteral("Total thread: 0"));
    EXPECT_EQ(w.statusPanel(2)->text(), QStringLiteral("y:2"));
    EXPECT_EQ(w.statusPanel(3)->text(), QStringLiteral("x:2"));
    EXPECT_TRUE(w.statusPanel(0)->text().isEmpty());
    EXPECT_TRUE(w.statusPanel(4)->text().isEmpty());
    EXPECT_EQ(w.Edit5->text(), QStringLiteral("4"));

    const std::string pictures = saveFolder + "/MyProject/";
    for (const char* name : {"1000-1.jpeg", "1000-2.jpeg", "1100-1.jpeg", "1100-2.jpeg"}) {
        const BgrImage tile = DecodeJpegFile(pictures + name);
        EXPECT_EQ(tile.width, 256) << name;
        EXPECT_EQ(tile.height, 256) << name;
    }
    EXPECT_EQ(tileFiles(pictures), 4);

    const IniFile project(saveFolder + "/MyProject.tqp");
    EXPECT_EQ(project.readString("Pictures", "Min", ""), "1000");
    EXPECT_EQ(project.readString("Pictures", "Max", ""), "1100");
    EXPECT_EQ(project.readString("Pictures", "x", ""), "2");
    EXPECT_EQ(project.readString("Pictures", "y", ""), "2");

    const QStringList lines = memoLines();
    ASSERT_EQ(lines.size(), 2 + 4 + 4 + 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Begin downloading the satellite images at ")));
    EXPECT_EQ(lines[1], kDashes);
    EXPECT_TRUE(lines.contains(QStringLiteral("Success download ....") + QString::fromStdString(pictures) +
                               QStringLiteral("1000-1.jpeg(40,-75)")));
    for (int i = 2; i < 6; ++i)
        EXPECT_TRUE(lines[i].startsWith(QStringLiteral("Success download ....")));
    EXPECT_EQ(lines[6], QStringLiteral("Total images: 4"));
    EXPECT_TRUE(lines[7].startsWith(QStringLiteral("Finish downloading satellite images at ")));
    EXPECT_EQ(lines[8], kDashes);
    const std::string logFile = saveFolder + "/MyProject.log";
    EXPECT_EQ(lines[9],
              QStringLiteral("log file has been successfully created,you can see it at the following address: ") +
                  QString::fromStdString(logFile));
    EXPECT_EQ(lines[10], QStringLiteral("Saved 4 new tiles, 0 were already present, 0 failed."));
    EXPECT_FALSE(FileExists(saveFolder + "/MyProject.failed"));
    // The log file holds the lines up to the second row of dashes, then the account.
    EXPECT_EQ(QString::fromStdString(ReadFileBytes(logFile)),
              lines.mid(0, 9).join(QStringLiteral("\r\n")) + "\r\n" + lines[10] + "\r\n");
}

// Closing the window during a job asks first, Yes stops the job: the whole
// tiles stay, the log file gets the account, no end box comes, the window
// goes.
TEST_F(DownloadTest, ClosingDuringAJobStopsItAndKeepsItsAccount)
{
    TfrmTQP& w = openActive();
    fillIn(w, "Wide", "40.0", "39.0", "-75.0", "-74.0");
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !w.Edit5->text().isEmpty(); }, std::chrono::seconds(20), LetQtWork));

    w.Close1->trigger();

    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.downloading());
    EXPECT_EQ(messages.shown, std::vector<Shown>{Box("Tessaro", "A download is running. Stop it and close Tessaro?")});
    const std::string log = ReadFileBytes(saveFolder + "/Wide.log");
    EXPECT_NE(log.find(" not fetched.\r\nPress Download again to fetch only the missing tiles.\r\n"), std::string::npos)
        << log;
    for (const auto& entry : std::filesystem::directory_iterator(saveFolder + "/Wide/"))
        EXPECT_EQ(DecodeJpegFile(entry.path().string()).width, 256) << entry.path();
    EXPECT_EQ(ReadFileBytes(saveFolder + "/Wide.tqp").find("[Pictures]"), std::string::npos);
}

// No closes the question and the job goes on.
TEST_F(DownloadTest, ClosingAnsweredNoKeepsTheJob)
{
    TfrmTQP& w = openActive();
    fillIn(w, "MyProject", "40.0", "39.95", "-75.0", "-74.95");
    messages.answer = false;
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    w.Close1->trigger();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(WaitUntil([&] { return !w.downloading(); }, std::chrono::seconds(20), LetQtWork));
    EXPECT_EQ(messages.shown.back(), Box("Infomation", "All images has been downloaded!"));
}

TEST_F(DownloadTest, ClosingJustAfterAStopLeavesNoThreadRunning)
{
    TfrmTQP& w = openActive();
    fillIn(w, "Wide", "40.0", "39.0", "-75.0", "-74.0");
    const int threadsBefore = ProcessThreadCount();
    during([&] { return !w.Edit5->text().isEmpty(); },
           [&] {
               QTest::mouseClick(w.Button1, Qt::LeftButton);
               w.Close1->trigger();
           });

    ClickDownloadAndWait(w);

    // The Stop's end had not been shown yet: the close asked, and its Yes
    // ended the job without a second box.
    EXPECT_EQ(messages.shown, std::vector<Shown>{Box("Tessaro", "A download is running. Stop it and close Tessaro?")});
    EXPECT_FALSE(w.isVisible());
    window.reset();
    // Every worker has been cancelled and joined.
    EXPECT_EQ(ProcessThreadCount(), threadsBefore);
}

// A service that takes every request and never answers: Stop ends every
// transfer at once, the window keeps answering meanwhile, and the Stop's own
// box is the only one.
TEST_F(DownloadTest, StopOnASilentServiceEndsWithOneBox)
{
    TileServerOptions silent;
    silent.fault = "hang";
    server = std::make_unique<TileServerProcess>(silent);
    WriteFileBytes(optionsFile(), "[Main]\r\ntilehost=" + server->host() + "\r\ntimeout=600\r\n");
    TfrmTQP& w = openActive();
    fillIn(w, "Wide", "40.0", "39.0", "-75.0", "-74.0");
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return server->stats().open == 26; }, std::chrono::seconds(20), LetQtWork));
    // The window answers while every transfer hangs.
    w.Edit5->setText(QStringLiteral("typed"));
    EXPECT_EQ(w.Edit5->text(), QStringLiteral("typed"));

    ClickDownloadAndWait(w);

    EXPECT_EQ(messages.shown, std::vector<Shown>{Box("Info", "Downloading has been stopped")});
    EXPECT_EQ(w.Button1->text(), QStringLiteral("&Download"));
    EXPECT_TRUE(WaitUntil([&] { return server->stats().open == 0; }, std::chrono::seconds(5), LetQtWork));
    const QStringList lines = memoLines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[lines.size() - 2].startsWith(
        QStringLiteral("Saved 0 new tiles, 0 were already present, 0 failed, 26 stopped, ")))
        << lines[lines.size() - 2].toStdString();
}

// The About box or the Options dialog, opened over a running job.
struct DialogDuringJob {
    const char* what;
    bool options;
};

void PrintTo(const DialogDuringJob& dialog, std::ostream* out)
{
    *out << dialog.what;
}

class DialogDuringJobTest : public DownloadTest, public ::testing::WithParamInterface<DialogDuringJob> {};

TEST_P(DialogDuringJobTest, TilesKeepArrivingWhileItIsOpenAndStopStillWorks)
{
    TfrmTQP& w = openActive();
    fillIn(w, "Wide", "40.0", "39.0", "-75.0", "-74.0");
    // More than the 26 workers running when the dialog opens can bring: only
    // a scan that goes on starts these.
    constexpr int kMoreTiles = 60;
    int countAtOpen = -1, countWhileOpen = -1;
    bool openAtStop = false;
    QPointer<QDialog> dialog;
    std::chrono::steady_clock::time_point giveUp;
    QTimer opener, lookout;
    // Looks at the dialog from outside: a wait inside an event handler would
    // itself hold the job.
    QObject::connect(&lookout, &QTimer::timeout, [&] {
        if (!dialog) dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        const int count = w.Edit5->text().toInt();
        if (count < countAtOpen + kMoreTiles && std::chrono::steady_clock::now() < giveUp) return;
        lookout.stop();
        countWhileOpen = count;
        openAtStop = dialog && dialog->isVisible();
        // The Download button's command, though the dialog holds the
        // window's input.
        w.Button1->click();
        if (dialog) dialog->close();
    });
    QObject::connect(&opener, &QTimer::timeout, [&] {
        if (w.Edit5->text().isEmpty()) return;
        opener.stop();
        countAtOpen = w.Edit5->text().toInt();
        giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        lookout.start(5);
        (GetParam().options ? w.SetDownloadDirectory1 : w.About2)->trigger();
    });
    opener.start(1);

    ClickDownloadAndWait(w);

    ASSERT_GE(countAtOpen, 0);
    EXPECT_TRUE(openAtStop);
    EXPECT_GE(countWhileOpen, countAtOpen + kMoreTiles);
    EXPECT_EQ(messages.shown, std::vector<Shown>{Box("Info", "Downloading has been stopped")});
    EXPECT_EQ(w.Button1->text(), QStringLiteral("&Download"));
    EXPECT_EQ(ReadFileBytes(saveFolder + "/Wide.tqp").find("[Pictures]"), std::string::npos);
    // Made for one use: gone once closed.
    EXPECT_TRUE(WaitUntil([&] { return dialog.isNull(); }, std::chrono::seconds(5), LetQtWork));
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogDuringJobTest,
                         ::testing::Values(DialogDuringJob{"About", false}, DialogDuringJob{"Options", true}));

TEST_F(DownloadTest, RefusedCheckIsShownAndNothingIsWritten)
{
    TfrmTQP& w = open();
    fillIn(w, "MyProject", "39.0", "40.0", "-75.0", "-74.95");
    ClickDownloadAndWait(w);
    EXPECT_EQ(messages.shown, std::vector<Shown>{Box("Warnning", "Top Latitude must bigger than bottom latitude")});
    EXPECT_EQ(w.Button1->text(), QStringLiteral("&Download"));
    EXPECT_FALSE(FileExists(saveFolder));
}

TEST_F(DownloadTest, CoordinateBeyondTheEarthIsAWarnningBoxNamingTheField)
{
    TfrmTQP& w = open();
    fillIn(w, "MyProject", "40.0", "39.95", "-75.0", "181");
    ClickDownloadAndWait(w);
    EXPECT_EQ(messages.shown, std::vector<Shown>{Box("Warnning", "Right Longitude must lie between -180 and 180")});
    EXPECT_EQ(w.Button1->text(), QStringLiteral("&Download"));
    EXPECT_FALSE(FileExists(saveFolder));
    EXPECT_EQ(server->stats().requests, 0);
}

// The options dialog refuses such a template; one written by hand gets the
// same words from Download, and nothing is sent.
TEST_F(DownloadTest, TemplateTheOptionsDialogRefusesIsRefusedByDownload)
{
    WriteFileBytes(optionsFile(), "[Main]\r\ntileurl=" + server->host() + "/tiles {z}/{x}/{y}.jpg\r\n");
    TfrmTQP& w = open();
    fillIn(w, "MyProject", "40.0", "39.95", "-75.0", "-74.95");
    ClickDownloadAndWait(w);
    EXPECT_EQ(messages.shown, std::vector<Shown>{WarningDialog("The tile URL must not hold a space")});
    EXPECT_EQ(w.Button1->text(), QStringLiteral("&Download"));
    EXPECT_FALSE(FileExists(saveFolder));
    EXPECT_EQ(server->stats().requests, 0);
}

// tessaro --download on a machine without a display runs the project as the
// window runs it after Open Project: the same tiles, project file and log
// file, and the memo's lines on standard output.
TEST_F(DownloadTest, CommandLineWritesWhatTheWindowWrites)
{
    const std::string project = saveFolder + "/MyProject.tqp";
    std::filesystem::create_directories(saveFolder);
    const std::string stopped = "[Main]\r\nProject=MyProject.tqp\r\nSaveDirectory=" + saveFolder +
                                "/\r\nScale=13\r\n[Area]\r\nToplatitude=40.0\r\nBottomlatitude=39.95\r\n"
                                "LeftLongitude=-75.0\r\nRightLongitude=-74.95\r\n";
    WriteFileBytes(project, stopped);

    TfrmTQP& w = open();
    w.Edit7->setText(QString::fromStdString(project));
    // Open Project, the dialog cancelled: the project named in the field is read.
    w.Button2Click();
    ClickDownloadAndWait(w);
    ASSERT_EQ(messages.shown, std::vector<Shown>{Box("Infomation", "All images has been downloaded!")});
    const std::string byWindow = ReadFileBytes(project);
    const std::map<std::string, std::string> tilesByWindow = FilesOf(saveFolder + "/MyProject");
    const std::vector<std::string> logByWindow = Lines(ReadFileBytes(saveFolder + "/MyProject.log"));
    std::vector<std::string> memo;
    for (const QString& line : memoLines())
        memo.push_back(line.toStdString());

    // The same project again, as it stood, from the program beside the
    // window's options file.
    WriteFileBytes(project, stopped);
    std::filesystem::remove_all(saveFolder + "/MyProject");
    std::filesystem::remove(saveFolder + "/MyProject.log");
    ProgramStart start;
    for (const char* name : kProxyVariables)
        start.unset.push_back(name);
    const ProgramResult result = RunProgram(PlaceProgram("tessaro", sandbox.path()), {"--download", project}, start);
    ASSERT_EQ(result.status, 0) << result.err;

    EXPECT_EQ(ReadFileBytes(project), byWindow);
    EXPECT_EQ(tilesByWindow.size(), 4u);
    EXPECT_TRUE(FilesOf(saveFolder + "/MyProject") == tilesByWindow);
    EXPECT_EQ(Comparable(Lines(ReadFileBytes(saveFolder + "/MyProject.log"))), Comparable(logByWindow));
    // Both end with the job's account.
    EXPECT_EQ(memo.back(), "Saved 4 new tiles, 0 were already present, 0 failed.");
    EXPECT_EQ(Comparable(Lines(result.out)), Comparable(memo));
}

} // namespace
} // namespace tessaro::test
