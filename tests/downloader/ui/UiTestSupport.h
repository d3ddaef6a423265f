#pragma once

// Local
#include "FileDialogs.h"
#include "Messages.h"
#include "ModalResponder.h"
#include "Sandbox.h"
#include "Shell.h"
#include "TfrmTQP.h"

// Qt
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tessaro::test {

// One message box as the window asked for it.
struct Shown {
    QString kind; // "box" or "warning"
    QString title;
    QString text;
    bool operator==(const Shown& other) const
    {
        return kind == other.kind && title == other.title && text == other.text;
    }
};
std::ostream& operator<<(std::ostream& out, const Shown& shown);

Shown Box(const QString& title, const QString& text);
Shown WarningDialog(const QString& text);

// The general error report is recorded as the box the program shows: titled
// with the program's name, no icon.
class RecordingMessages : public Messages {
public:
    void show(const QString& title, const QString& text) override { shown.push_back(Box(title, text)); }
    void warning(const QString& text) override { shown.push_back(WarningDialog(text)); }
    void reportError(const QString& text) override { shown.push_back(Box(QStringLiteral("Tessaro"), text)); }
    // Records the question as a box and answers with `answer`.
    bool ask(const QString& title, const QString& text) override
    {
        shown.push_back(Box(title, text));
        return answer;
    }
    std::vector<Shown> shown;
    bool answer = true;
};

// Answers the dialogs from queues; an empty queue answers "cancelled".
class ScriptedDialogs : public FileDialogs {
public:
    std::optional<QString> chooseFile(QWidget*, const FileRequest& request) override;
    std::optional<QString> chooseFolder(QWidget*, const QString& title, const QString& startFolder) override;

    std::deque<std::optional<QString>> fileAnswers;
    std::deque<std::optional<QString>> folderAnswers;
    std::vector<FileRequest> fileRequests;
    std::vector<QString> folderTitles;
    std::vector<QString> folderStarts;
};

// Records the desktop's "open" actions; `browser` false plays a desktop that
// names no web browser, `launcher` false one without xdg-open, where every
// address fails to open.
class RecordingShell : public Shell {
public:
    void startProgram(const QString& path) override { programs.push_back(path); }
    bool knowsWebBrowser() override { return browser; }
    bool openUrl(const QUrl& url) override
    {
        urls.push_back(url);
        return launcher;
    }
    bool browser = true;
    bool launcher = true;
    std::vector<QString> programs;
    std::vector<QUrl> urls;
};

// Sets an environment variable for as long as the object lives.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// A main window whose program folder is a sandbox, with every box, dialog and
// desktop action recorded.
class MainWindowTest : public ::testing::Test {
protected:
    void TearDown() override;

    // Creates the window (reading the options file as it stands now).
    TfrmTQP& open();
    // Creates, shows and activates the window, for tests of the focus.
    TfrmTQP& openActive();
    std::string optionsFile() const { return sandbox.file("Tessaro.ini"); }
    QString folder() const { return QString::fromStdString(sandbox.path()); }
    // Where the window keeps its options when none lie beside the program.
    std::string configOptionsFile() const { return userConfig.file("tessaro/Tessaro.ini"); }

    Sandbox sandbox;
    // The user's configuration folder: never the real one of whoever runs
    // the tests.
    Sandbox userConfig;
    ScopedEnvironment configHome{"XDG_CONFIG_HOME", userConfig.path()};
    RecordingMessages messages;
    ScriptedDialogs dialogs;
    RecordingShell shell;
    std::unique_ptr<TfrmTQP> window;
};

// Clicks the Download button and lets the window work until no job runs:
// the job runs off the window's thread, and its end comes as an event.
void ClickDownloadAndWait(TfrmTQP& window);

// Makes the working folder `path` for as long as the object lives.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& path);
    ~WorkingFolder();

private:
    std::string previous_;
};

} // namespace tessaro::test
