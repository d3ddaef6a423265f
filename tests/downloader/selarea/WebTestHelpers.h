#pragma once

// Local
#include "GuiWait.h"

// Qt
#include <QString>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <chrono>
#include <memory>

namespace tessaro::test {

// Generous: the first page of a test program starts the browser's processes.
inline constexpr std::chrono::milliseconds kWebWait = std::chrono::seconds(30);

// Runs a script in the view's page and waits for its value (invalid after
// the limit).
inline QVariant RunScript(QWebEngineView* view, const QString& script, std::chrono::milliseconds limit = kWebWait)
{
    struct Reply {
        bool arrived = false;
        QVariant value;
    };
    auto reply = std::make_shared<Reply>();
    view->page()->runJavaScript(script, [reply](const QVariant& value) {
        reply->arrived = true;
        reply->value = value;
    });
    WaitUntil([&] { return reply->arrived; }, limit, LetQtWork);
    return reply->value;
}

} // namespace tessaro::test
