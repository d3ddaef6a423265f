#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace tessaro {

// An up-down spinner attached to a text field, shared by the programs. Each
// click on an arrow moves the position by the step (no wrap-around) and
// writes it into the field, with a "," between thousands when asked,
// whatever the locale. Like the desktop's own spinner, a click first takes
// the field's text as the position when it is a whole number within the
// range, so typing and clicking go together. GUI thread only.
class UpDown : public QWidget {
public:
    UpDown(QLineEdit* associate, int minimum, int maximum, int position, QWidget* parent = nullptr);

    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    int position() const { return position_; }
    int step() const { return step_; }

    void setStep(int step);
    // Writes 1000 as "1,000".
    void setThousands(bool thousands);
    // The Up and Down keys in the field then do what the arrows do.
    void setArrowKeys(bool arrowKeys);

    // Clamped to the range; the field then shows the position.
    void setPosition(int position);

    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

    // 1000 -> "1,000" with thousands, "1000" without.
    static QString PositionText(int position, bool thousands);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stepBy(int delta);

    QLineEdit* associate_;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
    int minimum_;
    int maximum_;
    int position_;
    int step_ = 1;
    bool thousands_ = false;
    bool arrowKeys_ = false;
};

} // namespace tessaro
