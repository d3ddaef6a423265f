// Large downloads through the real window against the local tile service:
// the question before a job of many tiles, the memo that keeps only its
// newest lines while the log file keeps them all, the estimate and the
// progress in the title.
#include "UiTestSupport.h"

#include "GridEstimate.h"
#include "TileServerProcess.h"

#include <QProgressBar>
#include <QTextBlock>
#include <QTimer>

#include <filesystem>

namespace tessaro::test {
namespace {

class BigJobTest : public MainWindowTest {
protected:
    void startServer(const TileServerOptions& options, const std::string& moreOptions)
    {
        server = std::make_unique<TileServerProcess>(options);
        WriteFileBytes(optionsFile(), "[Main]\r\ntilehost=" + server->host() + "\r\n" + moreOptions);
    }

    void fillIn(TfrmTQP& w, const char* top, const char* bottom, const char* left, const char* right, const char* zoom)
    {
        w.Edit7->setText(QStringLiteral("Big"));
        w.Edit8->setText(QString::fromStdString(saveFolder));
        w.Edit3->setText(QString::fromLatin1(top));
        w.Edit1->setText(QString::fromLatin1(bottom));
        w.Edit2->setText(QString::fromLatin1(left));
        w.Edit4->setText(QString::fromLatin1(right));
        w.Edit6->setText(QString::fromLatin1(zoom));
    }

    std::unique_ptr<TileServerProcess> server;
    const std::string saveFolder = sandbox.file("projects");
};

TEST_F(BigJobTest, AreaAboveTheLimitAsksFirstAndNoWritesNothing)
{
    startServer({}, "confirmtiles=3\r\n");
    TfrmTQP& w = openActive();
    fillIn(w, "40.0", "39.95", "-75.0", "-74.95", "13"); // 2 x 2 tiles

    messages.answer = false;
    ClickDownloadAndWait(w);
    EXPECT_EQ(messages.shown,
              std::vector<Shown>{Box("Confirm", "This area holds about 4 tiles (about 0.0 GB at 20 KB a tile). "
                                                "Download them?")});
    EXPECT_FALSE(std::filesystem::exists(saveFolder));
    EXPECT_EQ(server->stats().requests, 0);
    EXPECT_EQ(w.Button1->text(), QStringLiteral("&Download"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tessaro"));

    messages.shown.clear();
    messages.answer = true;
    ClickDownloadAndWait(w);
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[1], Box("Infomation", "All images has been downloaded!"));
    EXPECT_EQ(server->stats().requests, 4);
    EXPECT_TRUE(FileExists(saveFolder + "/Big.tqp"));
}

// A job of more lines than the memo keeps: the memo holds the newest 10,000,
// the log file every line of the job, workers' lines before the summary.
TEST_F(BigJobTest, MemoKeepsTheNewestLinesAndTheLogFileKeepsThemAll)
{
    // Every tile gives a line and no file: the service has no image here.
    startServer({0, 0, "404"}, "");
    TfrmTQP& w = openActive();
    // About 101 x 101 tiles at zoom 17.
    fillIn(w, "40.0", "39.79", "-75.0", "-74.725", "17");
    QString titleDuringJob;
    QTimer watcher;
    watcher.setInterval(1);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (w.windowTitle() != QStringLiteral("Tessaro")) titleDuringJob = w.windowTitle();
    });
    watcher.start();

    ClickDownloadAndWait(w);
    watcher.stop();
    ASSERT_EQ(messages.shown.size(), 1u);

    const std::string log = ReadFileBytes(saveFolder + "/Big.log");
    std::vector<std::string> logLines;
    for (std::size_t start = 0, end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2)
        logLines.push_back(log.substr(start, end - start));
    const GridEstimate grid = EstimateGrid(17, 40.0, -75.0, 39.79, -74.725);
    const std::size_t tiles = static_cast<std::size_t>(grid.tiles());
    ASSERT_GT(tiles, 10000u);
    // The summary, then the account.
    ASSERT_EQ(logLines.size(), tiles + 7) << "estimated " << grid.text();
    const std::string notFound =
        "HTTP/1.1 404 Not Found:Maybe there is no image on this zoom scale,you should reduce the zoom level and try "
        "it again !";
    for (std::size_t i = 2; i < tiles + 2; ++i)
        ASSERT_EQ(logLines[i], notFound) << i;
    EXPECT_EQ(logLines[tiles + 2], "Total images: " + std::to_string(tiles));
    // Every tile failed: the end says so.
    const QString count = QString::number(tiles);
    EXPECT_EQ(messages.shown[0], Box("Infomation", "Downloading finished: " + count + " of " + count +
                                                       " tiles could not be downloaded. Press Download again to "
                                                       "fetch only the missing tiles."));

    QTextDocument* memo = w.Memo1->document();
    EXPECT_EQ(memo->blockCount(), 10000);
    // The memo's newest lines: the last worker lines, the summary, the
    // log file's line and the account.
    std::vector<std::string> tail;
    for (QTextBlock block = memo->lastBlock(); block.isValid() && tail.size() < 9; block = block.previous())
        tail.insert(tail.begin(), block.text().toStdString());
    EXPECT_EQ(std::vector<std::string>(tail.begin(), tail.begin() + 3), std::vector<std::string>(3, notFound));
    EXPECT_EQ(tail[3], "Total images: " + std::to_string(tiles));
    EXPECT_EQ(tail[5], std::string(103, '-'));
    EXPECT_EQ(tail[7], "Saved 0 new tiles, 0 were already present, " + std::to_string(tiles) + " failed.");
    EXPECT_EQ(tail[8], "Press Download again to fetch only the missing tiles.");

    // The title showed the share done while the job ran, and no more after it.
    EXPECT_TRUE(titleDuringJob.startsWith(QString::fromUtf8("Tessaro \u2013 "))) << titleDuringJob.toStdString();
    EXPECT_TRUE(titleDuringJob.endsWith(QStringLiteral(" %"))) << titleDuringJob.toStdString();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tessaro"));
    EXPECT_FALSE(w.ProgressBar1->isVisible());
}

} // namespace
} // namespace tessaro::test
