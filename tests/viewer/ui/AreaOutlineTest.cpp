// The outline of the project's area shape over the mosaic: where the shape's
// edges are at each scale, and the View menu's toggle.
#include "ViewerFixture.h"

#include "AreaShape.h"
#include "BandPlacement.h"
#include "ImageControl.h"
#include "MapPosition.h"
#include "Project.h"

#include <QAction>
#include <QImage>

#include <cmath>
#include <filesystem>
#include <vector>

namespace tessaro::test {
namespace {

constexpr char kArea[] = "[Area]\r\nToplatitude=48.137154\r\nBottomlatitude=48.1\r\nLeftLongitude=11.575382\r\n"
                         "RightLongitude=11.6\r\n";

// The outline's red; no tile of the fixture comes near it.
bool IsOutline(QRgb pixel)
{
    return qRed(pixel) >= 240 && qGreen(pixel) <= 20 && qBlue(pixel) <= 20;
}

int OutlinePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += IsOutline(image.pixel(x, y));
    return count;
}

// Whether an outline pixel lies within a pixel of (x, y).
bool OutlineNear(const QImage& image, double x, double y)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int px = static_cast<int>(std::floor(x)) + dx;
            const int py = static_cast<int>(std::floor(y)) + dy;
            if (image.rect().contains(px, py) && IsOutline(image.pixel(px, py))) return true;
        }
    return false;
}

class AreaOutline : public ViewerTest {
protected:
    // A placed project of 6 x 4 tiles; with `shaped`, a quadrilateral area
    // whose corners are these mosaic points.
    void makeAreaProject(bool shaped)
    {
        makeProject(6, 4);
        WriteFileBytes(projectFile, ReadFileBytes(projectFile) + kArea);
        if (!shaped) return;
        std::string why;
        const GridPlacement grid = *ReadGridPlacement(ReadProject(projectFile), why);
        GeoPolygon polygon;
        for (const MosaicPoint& corner : corners) {
            const LatLon at = LatLonAt(grid, corner);
            polygon.outer.push_back({at.longitude, at.latitude});
        }
        AreaShape shape;
        shape.polygons.push_back(polygon);
        ASSERT_TRUE(WriteProjectShape(projectFile, shape, why)) << why;
    }

    QImage shown() const { return window->imageControl()->grab().toImage(); }

    // Points along each edge, a fifth of the way apart, where the view puts
    // them.
    void expectOutlineOnTheEdges(const QImage& image) const
    {
        const ViewState& view = window->viewState();
        const double scale = std::ldexp(1.0, -view.ZoomLevel);
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const MosaicPoint& a = corners[i];
            const MosaicPoint& b = corners[(i + 1) % corners.size()];
            for (int step = 1; step < 5; ++step) {
                const double x = view.PanX + (a.x + (b.x - a.x) * step / 5) * scale;
                const double y = view.PanY + (a.y + (b.y - a.y) * step / 5) * scale;
                EXPECT_TRUE(OutlineNear(image, x, y))
                    << "scale " << view.ZoomLevel << ": edge " << i << " at " << x << "," << y;
            }
        }
        // The middle of the area stays the mosaic's.
        const double middleX = view.PanX + 400 * scale;
        const double middleY = view.PanY + 200 * scale;
        EXPECT_FALSE(OutlineNear(image, middleX, middleY));
    }

    std::vector<MosaicPoint> corners{{120, 90}, {650, 70}, {610, 330}, {200, 300}};
};

TEST_F(AreaOutline, DrawnOnTheShapesEdgesAtEveryScaleAndGoneWhenToggledOff)
{
    makeAreaProject(true);
    openWindow();
    openProject();
    ASSERT_TRUE(window->areaOutlineAction()->isEnabled());
    EXPECT_TRUE(window->areaOutlineAction()->isChecked());
    EXPECT_TRUE(window->areaOutlineAction()->isCheckable());
    expectOutlineOnTheEdges(shown());

    // The view moves and zooms; the outline follows.
    window->SpeedButton4Click();
    expectOutlineOnTheEdges(shown());
    window->ZoomOutClick();
    ASSERT_EQ(window->viewState().ZoomLevel, 1);
    expectOutlineOnTheEdges(shown());
    window->ZoomOutClick();
    ASSERT_EQ(window->viewState().ZoomLevel, 2);
    expectOutlineOnTheEdges(shown());

    window->areaOutlineAction()->trigger();
    EXPECT_FALSE(window->areaOutlineAction()->isChecked());
    EXPECT_EQ(OutlinePixels(shown()), 0);
    window->areaOutlineAction()->trigger();
    expectOutlineOnTheEdges(shown());
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(AreaOutline, AProjectWithoutAShapeShowsNoneAndDisablesTheToggle)
{
    makeAreaProject(true);
    openWindow();
    openProject();
    // The next project has no shape: nothing of the last one's stays.
    std::filesystem::remove(ShapeFilePath(projectFile));
    openProject();
    EXPECT_FALSE(window->areaOutlineAction()->isEnabled());
    EXPECT_FALSE(window->areaOutlineAction()->isChecked());
    EXPECT_EQ(OutlinePixels(shown()), 0);
    EXPECT_TRUE(messages.boxes.empty());
}

} // namespace
} // namespace tessaro::test
