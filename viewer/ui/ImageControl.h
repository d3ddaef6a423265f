#pragma once

#include <QImage>
#include <QPolygonF>
#include <QWidget>

#include <vector>

namespace tessaro {

// Shows the view bitmap at its top-left corner, unscaled; where the control
// is larger than the bitmap, the parent's background shows. Reports mouse
// presses and releases of any button in its own pixel coordinates; a release
// also reaches it after the pointer has left it (positions may then lie
// outside, negative included). Also reports where the pointer moves over it,
// when it leaves, and turns of the mouse wheel. Over the bitmap it may draw
// the area's outline, given in mosaic pixels and placed by the view's scale
// and pan.
class ImageControl : public QWidget {
    Q_OBJECT
public:
    explicit ImageControl(QWidget* parent = nullptr);

    // The bitmap to show; owned by the caller, which must outlive this control.
    void setBitmap(const QImage* bitmap) { bitmap_ = bitmap; }

    // The outline's closed lines in full-scale mosaic pixels; none: nothing
    // is drawn.
    void setOutline(std::vector<QPolygonF> rings);
    void setOutlineShown(bool shown);
    // Where the mosaic lies: at 1 / 2^zoomLevel, its top-left corner at
    // (panX, panY).
    void setOutlinePlace(int zoomLevel, int panX, int panY);

signals:
    void pressed(int x, int y);
    void released(int x, int y);
    void moved(int x, int y);
    void left();
    // angle: in eighths of a degree, positive away from the user; 120 is
    // one notch of a common wheel.
    void wheelTurned(int x, int y, int angle);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    const QImage* bitmap_ = nullptr;
    std::vector<QPolygonF> outline_;
    bool outlineShown_ = true;
    int zoomLevel_ = 0;
    int panX_ = 0;
    int panY_ = 0;
};

} // namespace tessaro
