#include "UiTestSupport.h"

#include <QTest>
#include <QTimer>

#include <filesystem>

namespace tessaro::test {

std::ostream& operator<<(std::ostream& out, const Shown& shown)
{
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

std::optional<QString> ScriptedDialogs::openProjectFile(QWidget*)
{
    ++openCalls;
    if (openAnswers.empty()) return std::nullopt;
    std::optional<QString> answer = openAnswers.front();
    openAnswers.pop_front();
    return answer;
}

std::optional<QString> ScriptedDialogs::chooseFolder(QWidget*, const QString& title)
{
    folderTitles.push_back(title);
    if (folderAnswers.empty()) return std::nullopt;
    std::optional<QString> answer = folderAnswers.front();
    folderAnswers.pop_front();
    return answer;
}

void MainWindowTest::TearDown()
{
    if (window) window->close();
    window.reset();
}

TfrmTQP& MainWindowTest::open()
{
    WindowServices services;
    services.messages = &messages;
    services.dialogs = &dialogs;
    services.shell = &shell;
    window = std::make_unique<TfrmTQP>(folder(), services);
    return *window;
}

TfrmTQP& MainWindowTest::openActive()
{
    open();
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return *window;
}

std::shared_ptr<bool> ModalResponder::arm(std::function<bool(QWidget*)> tryAct)
{
    auto done = std::make_shared<bool>(false);
    auto* timer = new QTimer;
    timer->setInterval(10);
    auto rounds = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, done, rounds, tryAct] {
        // About five seconds, then give up: the test then fails on *done.
        if (++*rounds > 500) {
            timer->deleteLater();
            timer->stop();
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && tryAct(modal)) {
            *done = true;
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
    return done;
}

WorkingFolder::WorkingFolder(const std::string& path) : previous_(std::filesystem::current_path().string())
{
    std::filesystem::current_path(path);
}

WorkingFolder::~WorkingFolder()
{
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

} // namespace tessaro::test
