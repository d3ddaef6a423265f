/*
 * Implements the test doubles and fixture the header declares: recorders that keep every box, file
 * dialog and desktop action the window asks for, scoped helpers that put an environment variable
 * or the working folder back when they die, and the MainWindowTest fixture that builds a TfrmTQP
 * over the sandbox folder with those recorders as its services. A test writes any options file
 * first, then calls open or openActive, and TearDown closes and destroys the window before the
 * fixture's sandboxes are removed.
 */
#include "UiTestSupport.h"

// Local
#include "GuiWait.h"
#include "Wait.h"

// Qt
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace tessaro::test {

std::ostream& operator<<(std::ostream& out, const Shown& shown)
{
    // googletest prints a Shown this way when a comparison fails, e.g. box "Tessaro": "'x' is not
    // a valid integer value".
    return out << shown.kind.toStdString() << " \"" << shown.title.toStdString() << "\": \"" << shown.text.toStdString()
               << "\"";
}

Shown Box(const QString& title, const QString& text)
{
    return {QStringLiteral("box"), title, text};
}

Shown WarningDialog(const QString& text)
{
    return {QStringLiteral("warning"), QStringLiteral("Warning"), text};
}

namespace {

// Takes the front answer off the queue; an empty queue gives nullopt, which the callers return as
// "cancelled".
std::optional<QString> NextAnswer(std::deque<std::optional<QString>>& answers)
{
    // Starts out empty and takes the queued answer over, rather than being
    // copied from the queue: GCC then sees that nothing is read uninitialized.
    std::optional<QString> answer;
    if (!answers.empty()) {
        answer.swap(answers.front());
        answers.pop_front();
    }
    return answer;
}

} // namespace

std::optional<QString> ScriptedDialogs::chooseFile(QWidget*, const FileRequest& request)
{
    // The request is kept before answering, so a test can check what was asked even when no answer
    // was queued.
    fileRequests.push_back(request);
    return NextAnswer(fileAnswers);
}

std::optional<QString> ScriptedDialogs::chooseFolder(QWidget*, const QString& title, const QString& startFolder)
{
    folderTitles.push_back(title);
    folderStarts.push_back(startFolder);
    return NextAnswer(folderAnswers);
}

ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value) : name_(name)
{
    // Keeps the old value for the destructor; if the variable was unset, previous_ stays empty and
    // the destructor unsets it again.
    if (const char* previous = std::getenv(name)) previous_ = previous;
    ::setenv(name, value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (previous_)
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

void MainWindowTest::TearDown()
{
    // Closing first lets the window's close handling run before it is destroyed.
    if (window) window->close();
    window.reset();
}

TfrmTQP& MainWindowTest::open()
{
    // The window reads the options file while it is built, so a test writes that file first; each
    // call replaces any earlier window.
    window = std::make_unique<TfrmTQP>(folder(), WindowServices{messages, dialogs, shell});
    return *window;
}

TfrmTQP& MainWindowTest::openActive()
{
    open();
    window->show();
    window->activateWindow();
    // On failure the test is marked failed but the window is still returned.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return *window;
}

WorkingFolder::WorkingFolder(const std::string& path) : previous_(std::filesystem::current_path().string())
{
    // Throws std::filesystem::filesystem_error if the folder cannot be entered, so no object then
    // exists to restore anything.
    std::filesystem::current_path(path);
}

WorkingFolder::~WorkingFolder()
{
    std::error_code ignored;
    // The non-throwing overload keeps a failed return out of the destructor; that failure is
    // ignored.
    std::filesystem::current_path(previous_, ignored);
}

void ClickDownloadAndWait(TfrmTQP& window)
{
    QTest::mouseClick(window.Button1, Qt::LeftButton);
    // LetQtWork keeps processing events while waiting, so the job's end event reaches the window;
    // the wait gives up after 60 seconds.
    EXPECT_TRUE(WaitUntil([&] { return !window.downloading(); }, std::chrono::seconds(60), LetQtWork))
        << "the job did not end";
}

} // namespace tessaro::test
