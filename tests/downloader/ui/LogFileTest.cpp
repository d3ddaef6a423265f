// The log file of tessaro --download holds the bytes the main window's log
// memo saves, also for lines that the memo breaks in two.
#include "UiTestSupport.h"

#include "ConsoleWindow.h"
#include "DownloadProgress.h"

#include <sstream>

namespace tessaro::test {
namespace {

TEST_F(MainWindowTest, CommandLineSavesTheLogAsTheMemoDoes)
{
    TfrmTQP& w = open();
    std::ostringstream log, boxes, progressOut;
    DownloadProgress progress(progressOut, false, 0, DownloadProgress::Clock::now());
    ConsoleWindow console({}, log, boxes, progress, false);

    const std::vector<std::string> lines = {"Begin downloading the satellite images at 1/2/27 10:00:00",
                                            "",
                                            "Success download ..../a\nb/1000-1.jpeg(40,-75)",
                                            "a\r\nb",
                                            "a\rb\r",
                                            "caf\xc3\xa9 \xe5\x9c\xb0\xe5\x9b\xbe"};
    for (DownloadWindow* each : {static_cast<DownloadWindow*>(&w), static_cast<DownloadWindow*>(&console)}) {
        each->clearLog();
        each->addLogLine("from an earlier job");
        each->clearLog();
        for (const std::string& line : lines)
            each->addLogLine(line);
    }
    w.saveLogLines(sandbox.file("window.log"));
    console.saveLogLines(sandbox.file("console.log"));

    EXPECT_EQ(ReadFileBytes(sandbox.file("console.log")), ReadFileBytes(sandbox.file("window.log")));
    EXPECT_TRUE(console.logSaved());
    // Standard output has each line as it came.
    std::string expected = "from an earlier job\n";
    for (const std::string& line : lines)
        expected += line + "\n";
    EXPECT_EQ(log.str(), expected);
}

} // namespace
} // namespace tessaro::test
