#pragma once

#include <QImage>
#include <QWidget>

namespace tessaro {

// Shows the view bitmap at its top-left corner, unscaled; where the control
// is larger than the bitmap, the parent's background shows. Reports mouse
// presses and releases of any button in its own pixel coordinates; a release
// also reaches it after the pointer has left it (positions may then lie
// outside, negative included).
class ImageControl : public QWidget {
    Q_OBJECT
public:
    explicit ImageControl(QWidget* parent = nullptr);

    // The bitmap to show; owned by the caller, which must outlive this control.
    void setBitmap(const QImage* bitmap) { bitmap_ = bitmap; }

signals:
    void pressed(int x, int y);
    void released(int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const QImage* bitmap_ = nullptr;
};

} // namespace tessaro
