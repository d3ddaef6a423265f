#include "ImageControl.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

namespace tessaro {

ImageControl::ImageControl(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Moves without a button pressed, too: the position under the pointer.
    setMouseTracking(true);
}

void ImageControl::paintEvent(QPaintEvent* event)
{
    if (!bitmap_ || bitmap_->isNull()) return;
    const QRect area = event->rect() & bitmap_->rect();
    if (area.isEmpty()) return;
    QPainter painter(this);
    painter.drawImage(area.topLeft(), *bitmap_, area);
}

void ImageControl::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    emit pressed(at.x(), at.y());
}

void ImageControl::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    emit released(at.x(), at.y());
}

void ImageControl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    emit moved(at.x(), at.y());
}

void ImageControl::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    emit left();
}

void ImageControl::wheelEvent(QWheelEvent* event)
{
    const QPoint at = event->position().toPoint();
    emit wheelTurned(at.x(), at.y(), event->angleDelta().y());
    event->accept();
}

} // namespace tessaro
