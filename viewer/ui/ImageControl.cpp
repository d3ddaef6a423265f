#include "ImageControl.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QTransform>
#include <QWheelEvent>

#include <cmath>
#include <utility>

namespace tessaro {

ImageControl::ImageControl(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Moves without a button pressed, too: the position under the pointer.
    setMouseTracking(true);
}

namespace {

// Red of full strength: it stands out on imagery of land and sea alike.
const QColor kOutlineColour(255, 0, 0);
constexpr int kOutlineWidth = 2;

} // namespace

void ImageControl::setOutline(std::vector<QPolygonF> rings)
{
    outline_ = std::move(rings);
    update();
}

void ImageControl::setOutlineShown(bool shown)
{
    if (shown == outlineShown_) return;
    outlineShown_ = shown;
    update();
}

void ImageControl::setOutlinePlace(int zoomLevel, int panX, int panY)
{
    if (zoomLevel == zoomLevel_ && panX == panX_ && panY == panY_) return;
    zoomLevel_ = zoomLevel;
    panX_ = panX;
    panY_ = panY;
    if (outlineShown_ && !outline_.empty()) update();
}

void ImageControl::paintEvent(QPaintEvent* event)
{
    if (!bitmap_ || bitmap_->isNull()) return;
    // Cell by cell when only cells changed: their bounding rectangle can be
    // most of a large view.
    QPainter painter(this);
    for (const QRect& part : event->region()) {
        const QRect area = part & bitmap_->rect();
        if (!area.isEmpty()) painter.drawImage(area.topLeft(), *bitmap_, area);
    }
    if (!outlineShown_ || outline_.empty()) return;
    painter.setClipRegion(event->region() & bitmap_->rect());
    const double scale = std::ldexp(1.0, -zoomLevel_);
    painter.setTransform(QTransform(scale, 0, 0, scale, panX_, panY_));
    // Cosmetic: as wide on screen at every scale.
    QPen pen(kOutlineColour, kOutlineWidth);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const QPolygonF& ring : outline_)
        painter.drawPolygon(ring);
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
