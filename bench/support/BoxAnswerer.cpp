/*
 * Answers every message box the program shows, from an application-wide event filter that catches
 * each box's Show event. The end box gets its first button and its time is stored, a box with a
 * Yes button gets Yes and is counted, and any other box is recorded in others and gets its default
 * or first button. Each click is queued, and endAnswered is set only when the click runs.
 * waitForEnd polls endAnswered and others every 10 ms, and arm clears all of them before each run.
 */
#include "BoxAnswerer.h"

// Qt
#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace tessaro::bench {

BoxAnswerer::BoxAnswerer(std::function<bool(const QMessageBox&)> isEndBox) : isEndBox_(std::move(isEndBox))
{
    qApp->installEventFilter(this);
}

BoxAnswerer::~BoxAnswerer()
{
    qApp->removeEventFilter(this);
}

void BoxAnswerer::arm()
{
    endShownAt.reset();
    endAnswered = false;
    confirmations = 0;
    others.clear();
}

void BoxAnswerer::waitForEnd()
{
    // Returns at once if the end box or a failure came during the click itself, since polling
    // would otherwise wait for a change that has already happened.
    if (endAnswered || !others.empty()) return;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (endAnswered || !others.empty()) loop.quit();
    });
    poll.start(10);
    loop.exec();
}

bool BoxAnswerer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show)
        if (auto* box = qobject_cast<QMessageBox*>(watched)) answer(box);
    // Returning false lets the Show event still reach the box, so it opens normally.
    return false;
}

void BoxAnswerer::answer(QMessageBox* box)
{
    const auto shownAt = Clock::now();
    QAbstractButton* button = nullptr;
    bool end = false;
    if (isEndBox_(*box)) {
        endShownAt = shownAt;
        end = true;
        if (!box->buttons().isEmpty()) button = box->buttons().first();
    } else if ((button = box->button(QMessageBox::Yes))) {
        ++confirmations;
    } else {
        others.push_back((box->windowTitle() + QStringLiteral(": ") + box->text()).toStdString());
        button = box->defaultButton();
        if (!button && !box->buttons().isEmpty()) button = box->buttons().first();
    }
    // The click is posted rather than made inside Show, so it runs from the event loop once the
    // box is up. The QPointer drops the click if the button was deleted before then.
    QMetaObject::invokeMethod(
        this,
        [this, end, pressed = QPointer<QAbstractButton>(button)] {
            if (pressed) pressed->click();
            if (end) endAnswered = true;
        },
        Qt::QueuedConnection);
}

} // namespace tessaro::bench
