/*
 * Builds a spinner from two stacked arrow buttons beside a text field and keeps position_ within
 * minimum_..maximum_. The arrows, and the Up and Down keys in the field when they are enabled, all
 * go through stepBy. stepBy first takes a valid typed number and then moves by the step through
 * setPosition, which is the only place that clamps the position and rewrites the field. Without a
 * field the spinner still counts but writes nothing, and the arrow keys cannot be turned on.
 */
#include "UpDown.h"

#include "Conversions.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace tessaro {

namespace {

QToolButton* makeArrow(Qt::ArrowType arrow, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    // The field keeps the focus while the user clicks the arrows.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAccessibleName(name);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    return button;
}

} // namespace

// A maximum below the minimum is raised to the minimum, so the range is never empty. position_
// holds the minimum only until setPosition at the end clamps the given position and writes it into
// the field.
UpDown::UpDown(QLineEdit* associate, int minimum, int maximum, int position, QWidget* parent)
    : QWidget(parent), associate_(associate), minimum_(minimum), maximum_(std::max(minimum, maximum)),
      position_(minimum)
{
    up_ = makeArrow(Qt::UpArrow, QStringLiteral("Up"), this);
    down_ = makeArrow(Qt::DownArrow, QStringLiteral("Down"), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(up_);
    layout->addWidget(down_);
    // The usual size beside its field; a window that places it by hand may
    // fix another.
    setFixedWidth(17);
    if (associate_) setFixedHeight(associate_->sizeHint().height());

    // The lambdas read step_ at the time of each click, so a later setStep applies to the arrows
    // as well.
    connect(up_, &QToolButton::clicked, this, [this] { stepBy(step_); });
    connect(down_, &QToolButton::clicked, this, [this] { stepBy(-step_); });
    setPosition(position);
}

void UpDown::setStep(int step)
{
    // A step of zero or less becomes 1, so a click always moves the position unless it already
    // sits at an end of the range.
    step_ = std::max(1, step);
}

void UpDown::setThousands(bool thousands)
{
    thousands_ = thousands;
    // Rewrites the field in the new format without moving the position.
    setPosition(position_);
}

void UpDown::setArrowKeys(bool arrowKeys)
{
    if (!associate_ || arrowKeys == arrowKeys_) return;
    arrowKeys_ = arrowKeys;
    if (arrowKeys_)
        associate_->installEventFilter(this);
    else
        associate_->removeEventFilter(this);
}

void UpDown::setPosition(int position)
{
    position_ = std::clamp(position, minimum_, maximum_);
    if (associate_) associate_->setText(PositionText(position_, thousands_));
}

void UpDown::stepBy(int delta)
{
    if (associate_) {
        int typed = 0;
        // Text that is not a whole number, or lies outside the range, is ignored and the last
        // position is used. For example, with range 0..100, position 40 and step 5, a field
        // reading "250" gives 45.
        if (TryStrToInt(associate_->text().toStdString(), typed) && typed >= minimum_ && typed <= maximum_)
            position_ = typed;
    }
    setPosition(position_ + delta);
}

QString UpDown::PositionText(int position, bool thousands)
{
    // The sign is dropped before grouping, and the value is widened so that INT_MIN's magnitude
    // fits. For example, -1234567 gives "1234567"; commas inserted at 4 and then at 1 give
    // "1,234,567", and the minus sign is put back in front.
    QString digits = QString::number(std::abs(static_cast<long long>(position)));
    if (thousands)
        for (int at = digits.size() - 3; at > 0; at -= 3)
            digits.insert(at, QLatin1Char(','));
    return position < 0 ? QLatin1Char('-') + digits : digits;
}

bool UpDown::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == associate_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            stepBy(key == Qt::Key_Up ? step_ : -step_);
            // Returning true consumes the key, so the field itself never sees Up or Down.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tessaro
