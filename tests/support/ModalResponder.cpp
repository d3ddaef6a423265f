#include "ModalResponder.h"

// Local
#include "GuiWait.h"

// Qt
#include <QApplication>
#include <QTimer>

#include <chrono>

namespace tessaro::test {

std::shared_ptr<bool> ModalResponder::arm(std::function<bool(QWidget*)> tryAct)
{
    auto done = std::make_shared<bool>(false);
    // Runs at the next turn of an event loop, which is the modal window's own
    // once the command has opened it; waiting there keeps its events flowing.
    QTimer::singleShot(0, [done, tryAct] {
        *done = WaitUntil(
            [&tryAct] {
                QWidget* modal = QApplication::activeModalWidget();
                return modal && tryAct(modal);
            },
            std::chrono::seconds(5), LetQtWork);
    });
    return done;
}

bool ModalResponder::answered(const std::shared_ptr<bool>& done)
{
    return WaitUntil([&done] { return *done; }, std::chrono::seconds(10), LetQtWork);
}

} // namespace tessaro::test
