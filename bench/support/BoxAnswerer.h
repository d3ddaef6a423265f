#pragma once

// Qt
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMessageBox;

namespace tessaro::bench {

// Watches every box a window under measure shows: the end box's opening is
// the end of a run, to the moment (a poll would add its own period to every
// figure). Each box is answered once its own event loop runs: the end box
// with its first button, a Yes/No confirmation with Yes; anything else is
// recorded as a failure of the run and answered with its default button.
class BoxAnswerer : public QObject {
public:
    using Clock = std::chrono::steady_clock;

    explicit BoxAnswerer(std::function<bool(const QMessageBox&)> isEndBox);
    ~BoxAnswerer() override;

    // Forgets the last run's boxes; call before the click that starts a run.
    void arm();

    // Handles events until the end box has been answered or another box has
    // shown. A window whose job runs inside the click's handler has usually
    // got there already.
    void waitForEnd();

    bool failed() const { return !endShownAt || !others.empty(); }

    std::optional<Clock::time_point> endShownAt;
    bool endAnswered = false;
    int confirmations = 0;
    std::vector<std::string> others;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void answer(QMessageBox* box);

    std::function<bool(const QMessageBox&)> isEndBox_;
};

} // namespace tessaro::bench
