/*
 * Implements the spinner: two auto-repeating arrow buttons stacked in a 17-pixel column, each
 * click calling stepBy with plus or minus step_. stepBy first adopts the field's text when it is a
 * whole number within the range. setPosition then clamps the sum and writes it back, so the field
 * and position_ agree after every click.
 */
#include "UpDown.h"

#include "Conversions.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tessaro {

namespace {

QToolButton* makeArrow(Qt::ArrowType arrow, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    // Holding an arrow down repeats its clicked signal, so the value keeps stepping.
    button->setAutoRepeat(true);
    // The field keeps the focus while the user clicks the arrows.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAccessibleName(name);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    button->setFixedWidth(17);
    return button;
}

} // namespace

// position_ starts at minimum so that it holds a defined value before setPosition clamps the given
// position.
UpDown::UpDown(QLineEdit* associate, int minimum, int maximum, int position, QWidget* parent)
    : QWidget(parent), associate_(associate), minimum_(minimum), maximum_(maximum), position_(minimum)
{
    up_ = makeArrow(Qt::UpArrow, QStringLiteral("Up"), this);
    down_ = makeArrow(Qt::DownArrow, QStringLiteral("Down"), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(up_);
    layout->addWidget(down_);
    setFixedWidth(17);
    // Takes the field's preferred height; without a field, the layout decides the height.
    if (associate_) setFixedHeight(associate_->sizeHint().height());

    connect(up_, &QToolButton::clicked, this, [this] { stepBy(step_); });
    connect(down_, &QToolButton::clicked, this, [this] { stepBy(-step_); });
    setPosition(position);
}

void UpDown::setPosition(int position)
{
    // For example, with the range 1..10, 12 becomes 10 and 0 becomes 1.
    position_ = std::clamp(position, minimum_, maximum_);
    if (associate_) associate_->setText(QString::number(position_));
}

void UpDown::stepBy(int delta)
{
    if (associate_) {
        int typed = 0;
        // For example, with the range 1..10 and the field showing "7", a click on up sets
        // position_ to 7 and then to 8. The texts "abc" or "42" leave the old position in place.
        if (TryStrToInt(associate_->text().toStdString(), typed) && typed >= minimum_ && typed <= maximum_)
            position_ = typed;
    }
    setPosition(position_ + delta);
}

} // namespace tessaro
