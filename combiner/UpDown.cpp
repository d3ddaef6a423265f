/*
 * Implements the spinner: both arrow buttons and the field's Up and Down keys call stepUp or
 * stepDown, and those go through setPosition, which clamps, rewrites the field and signals only a
 * real change.
 */
#include "UpDown.h"

// Qt
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

namespace tessaro {

UpDown::UpDown(QWidget* parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this))
{
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    up_->setAccessibleName(QStringLiteral("Up"));
    down_->setAccessibleName(QStringLiteral("Down"));
    for (QToolButton* button : {up_, down_}) {
        button->setAutoRepeat(true);
        // Clicking an arrow leaves keyboard focus where it was, such as in the field.
        button->setFocusPolicy(Qt::NoFocus);
    }
    connect(up_, &QToolButton::clicked, this, &UpDown::stepUp);
    connect(down_, &QToolButton::clicked, this, &UpDown::stepDown);
}

void UpDown::setRange(int minimum, int maximum)
{
    minimum_ = minimum;
    // An inverted range collapses to its minimum: setRange(10, 5) gives 10..10.
    maximum_ = std::max(minimum, maximum);
    setPosition(position_);
}

void UpDown::setIncrement(int increment)
{
    // Increments below 1 become 1, so each step moves toward the end it names.
    increment_ = std::max(1, increment);
}

void UpDown::setThousands(bool thousands)
{
    thousands_ = thousands;
    setPosition(position_);
}

void UpDown::setAssociate(QLineEdit* field)
{
    if (field_) field_->removeEventFilter(this);
    field_ = field;
    if (field_) {
        field_->installEventFilter(this);
        field_->setText(PositionText(position_, thousands_));
    }
}

void UpDown::setPosition(int position)
{
    // With range 0..100 and increment 5, 97 steps up to 100; stepping up again clamps to 100, so
    // nothing changes and no signal is sent.
    const int clamped = std::clamp(position, minimum_, maximum_);
    const bool changed = clamped != position_;
    position_ = clamped;
    // The text is rewritten even when the position is unchanged, so whatever was typed gives way
    // to the current position.
    if (field_) field_->setText(PositionText(position_, thousands_));
    if (changed) emit positionChanged(position_);
}

QString UpDown::PositionText(int position, bool thousands)
{
    // Widened before abs so the most negative int does not overflow; 1234567 with thousands
    // becomes "1234,567", then "1,234,567".
    QString digits = QString::number(std::abs(static_cast<long long>(position)));
    if (thousands)
        for (int at = digits.size() - 3; at > 0; at -= 3)
            digits.insert(at, QLatin1Char(','));
    return position < 0 ? QLatin1Char('-') + digits : digits;
}

bool UpDown::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up) {
            stepUp();
            // Returning true consumes the key so the field does not act on it as well.
            return true;
        }
        if (key == Qt::Key_Down) {
            stepDown();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UpDown::resizeEvent(QResizeEvent*)
{
    // An odd height gives the extra pixel to the down button: 21 gives 10 and 11.
    const int half = height() / 2;
    up_->setGeometry(0, 0, width(), half);
    down_->setGeometry(0, half, width(), height() - half);
}

} // namespace tessaro
