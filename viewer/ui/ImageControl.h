#pragma once

#include <QImage>
#include <QWidget>

namespace tessaro {

// Shows the view bitmap at its top-left corner, unscaled; where the control
// is larger than the bitmap, the parent's background shows. Reports mouse
// presses and releases of any button in its own pixel coordinates; a release
// also reaches it after the pointer has left it (positions may then lie
// outside, negative included). Also reports where the pointer moves over it,
// when it leaves, and turns of the mouse wheel.
class ImageControl : public QWidget {
    Q_OBJECT
public:
    explicit ImageControl(QWidget* parent = nullptr);

    // The bitmap to show; owned by the caller, which must outlive this control.
    void setBitmap(const QImage* bitmap) { bitmap_ = bitmap; }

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
};

} // namespace tessaro
