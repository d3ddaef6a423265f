#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <memory>

namespace tessaro::test {

// Generous: the first page of a test program starts the browser's processes.
inline constexpr int kWebWaitMs = 30000;

// Lets Qt work until condition() holds or the limit has passed.
inline bool WaitFor(const std::function<bool()>& condition, int limitMs = kWebWaitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limitMs) return false;
        QTest::qWait(10);
    }
    return true;
}

// Runs a script in the view's page and waits for its value (invalid after
// the limit).
inline QVariant RunScript(QWebEngineView* view, const QString& script, int limitMs = kWebWaitMs)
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
    WaitFor([&] { return reply->arrived; }, limitMs);
    return reply->value;
}

} // namespace tessaro::test
