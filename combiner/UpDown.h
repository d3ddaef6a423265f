#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace tessaro {

// An up-down spinner attached to a text field: two arrow buttons that move a
// position between a minimum and a maximum in steps, without wrapping, and
// write it into the field (with a "," between thousands when asked, whatever
// the locale). The Up and Down keys in the field do the same as the buttons.
class UpDown : public QWidget {
    Q_OBJECT

public:
    explicit UpDown(QWidget* parent = nullptr);

    void setRange(int minimum, int maximum);
    void setIncrement(int increment);
    void setThousands(bool thousands);
    void setAssociate(QLineEdit* field);
    void setPosition(int position);
    int position() const { return position_; }

    void stepUp() { setPosition(position_ + increment_); }
    void stepDown() { setPosition(position_ - increment_); }

    // 1000 -> "1,000" with thousands, "1000" without.
    static QString PositionText(int position, bool thousands);

signals:
    void positionChanged(int position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* up_;
    QToolButton* down_;
    QLineEdit* field_ = nullptr;
    int minimum_ = 0;
    int maximum_ = 100;
    int increment_ = 1;
    int position_ = 0;
    bool thousands_ = true;
};

} // namespace tessaro
