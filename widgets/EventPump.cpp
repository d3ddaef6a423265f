#include "EventPump.h"

// Qt
#include <QMetaObject>
#include <QTimer>

namespace tessaro {

namespace {

// Batches reach the window at most this often.
constexpr qint64 kBatchMs = 20;

} // namespace

EventPump::EventPump(std::function<void()> deliver, QObject* parent) : QObject(parent), deliver_(std::move(deliver)) {}

void EventPump::wake()
{
    if (posted_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this, [this] { deliverSoon(); }, Qt::QueuedConnection);
}

void EventPump::deliverSoon()
{
    const qint64 since = sinceLast_.isValid() ? sinceLast_.elapsed() : kBatchMs;
    const auto deliverNow = [this] {
        // Events that come from here on post anew.
        posted_.store(false);
        sinceLast_.start();
        deliver_();
    };
    if (since >= kBatchMs)
        deliverNow();
    else
        QTimer::singleShot(static_cast<int>(kBatchMs - since), this, deliverNow);
}

} // namespace tessaro
