// The log file that a job streams holds the lines as the main window's log
// memo shows them, also lines that the memo breaks in two; the command
// line prints each line as it came.
#include "UiTestSupport.h"

#include "ConsoleListener.h"
#include "DownloadProgress.h"
#include "StreamedTextFile.h"

// Qt
#include <QTextBlock>

#include <sstream>

namespace tessaro::test {
namespace {

TEST_F(MainWindowTest, LogFileHoldsTheLinesAsTheMemoShowsThem)
{
    TfrmTQP& w = open();
    std::ostringstream log, boxes, progressOut;
    DownloadProgress progress(progressOut, false, 0, DownloadProgress::Clock::now());
    ConsoleListener console(log, boxes, progress, false);

    const std::vector<std::string> lines = {"Begin downloading the satellite images at 1/2/27 10:00:00",
                                            "",
                                            "Success download ..../a\nb/1000-1.jpeg(40,-75)",
                                            "a\r\nb",
                                            "a\rb\r",
                                            "caf\xc3\xa9 \xe5\x9c\xb0\xe5\x9b\xbe"};
    DownloadWindow& face = w;
    face.clearLog();
    face.addLogLine("from an earlier job");
    face.clearLog();
    console.onEvent(LogLineEvent{"from an earlier job"});
    for (const std::string& line : lines) {
        face.addLogLine(line);
        console.onEvent(LogLineEvent{line});
    }
    StreamedTextFile file(sandbox.file("job.log"));
    for (const std::string& line : lines)
        file.writeLine(line);
    file.commit();

    std::string memo;
    for (QTextBlock block = w.Memo1->document()->begin(); block.isValid(); block = block.next())
        memo += block.text().toStdString() + "\r\n";
    EXPECT_EQ(ReadFileBytes(sandbox.file("job.log")), memo);
    // Standard output has each line as it came.
    std::string expected = "from an earlier job\n";
    for (const std::string& line : lines)
        expected += line + "\n";
    EXPECT_EQ(log.str(), expected);
}

} // namespace
} // namespace tessaro::test
