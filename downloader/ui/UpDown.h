#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace tessaro {

// An up-down spinner attached to a text field. The field stays a free text
// field; each click on an arrow moves the position by the step (no
// wrap-around) and writes it into the field. Like the desktop's own spinner,
// a click first takes the field's text as the position when it is a whole
// number within the range, so typing and clicking go together.
class UpDown : public QWidget {
    Q_OBJECT
public:
    UpDown(QLineEdit* associate, int minimum, int maximum, int position, QWidget* parent = nullptr);

    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    int position() const { return position_; }
    int step() const { return step_; }

    // Clamped to the range; the field then shows the position.
    void setPosition(int position);

    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

private:
    void stepBy(int delta);

    QLineEdit* associate_;
    QToolButton* up_;
    QToolButton* down_;
    int minimum_;
    int maximum_;
    int position_;
    int step_ = 1;
};

} // namespace tessaro
