// Zoom levels, the zoom that keeps a point in place, and where a mosaic
// point lies on the earth.
#include "Zoom.h"
#include "MapPosition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

using namespace tessaro;

namespace {

// cols and rows count tiles, width and height are the view's pixels, available is the coarsest
// level there is, and level is the expected answer.
struct FitCase {
    const char* name;
    int cols, rows, width, height, available, level;
};

class CoarsestLevel : public ::testing::TestWithParam<FitCase> {};

TEST_P(CoarsestLevel, IsTheFirstAtWhichTheMosaicFits)
{
    const FitCase& c = GetParam();
    EXPECT_EQ(CoarsestZoomLevel(c.cols, c.rows, c.width, c.height, c.available), c.level);
}

// Each level halves the mosaic. OnePixelWider is 5 * 256 = 1280 pixels; 640 at level 1 is still
// too wide for 639, so level 2 with 320. HeightDecides needs 12 * 256 / 8 = 384 <= 400. With 12
// levels, 300 rows need 76800 / 128 = 600 <= 1000, so level 7.
INSTANTIATE_TEST_SUITE_P(Mosaics, CoarsestLevel,
                         ::testing::Values(FitCase{"FitsAtFullScale", 2, 1, 680, 406, 3, 0},
                                           FitCase{"ExactlyTheWidth", 4, 1, 512, 406, 3, 1},
                                           FitCase{"OnePixelWider", 5, 1, 639, 406, 3, 2},
                                           FitCase{"HeightDecides", 1, 12, 1900, 400, 3, 3},
                                           FitCase{"StopsAtTheCoarsestAvailable", 300, 300, 1900, 1000, 3, 3},
                                           FitCase{"AWholeLargeProject", 300, 300, 1900, 1000, 12, 7},
                                           FitCase{"NoMosaic", 0, 0, 680, 406, 3, 0}),
                         [](const auto& test) { return std::string(test.param.name); });

// Level n shows 100 / 2^n percent, with only as many decimals as the value needs.
TEST(ScaleText, HalvesFromOneHundredPercent)
{
    EXPECT_EQ(ScaleText(0), "100 %");
    EXPECT_EQ(ScaleText(1), "50 %");
    EXPECT_EQ(ScaleText(2), "25 %");
    EXPECT_EQ(ScaleText(3), "12.5 %");
    EXPECT_EQ(ScaleText(4), "6.25 %");
    EXPECT_EQ(ScaleText(7), "0.78125 %");
}

TEST(ViewPosition, ZoomedOutCellsUseTheirOwnPitch)
{
    ViewState view;
    view.ZoomLevel = 3; // cells 32 pixels apart
    view.setPanX(-300);
    // A pan of -300 at a 32-pixel pitch holds 9 whole cells, so FirstCol 10 and OffsetX -300 + 288
    // = -12.
    EXPECT_EQ(view.FirstCol, 10);
    EXPECT_EQ(view.OffsetX, -12);
    // 680 / 32 = 21 whole cells plus one; 100 columns then allow a pan down to -(100 - 22) * 32.
    EXPECT_EQ(VisibleCount(680, 32), 22);
    EXPECT_EQ(PanLowerBound(22, 100, 32), -78 * 32);
}

// A 400 x 300 tile mosaic, 102400 x 76800 mosaic pixels at full scale, at the given level and pan.
ViewState BigMosaic(int panX, int panY, int level)
{
    ViewState view;
    view.PicDirectory = "/p/";
    view.TilesPerRow = 400;
    view.RowCount = 300;
    view.ZoomLevel = level;
    view.setPanX(panX);
    view.setPanY(panY);
    return view;
}

struct AnchorCase {
    int panX, panY, from, to, anchorX, anchorY;
};

class ZoomAnchor : public ::testing::TestWithParam<AnchorCase> {};

TEST_P(ZoomAnchor, KeepsThePointUnderTheAnchorWithinAViewPixel)
{
    const AnchorCase& c = GetParam();
    ViewState view = BigMosaic(c.panX, c.panY, c.from);
    // MosaicPointAt takes view coordinates, and the added 0.5 samples the centre of the anchor's
    // view pixel.
    const MosaicPoint before = MosaicPointAt(view, c.anchorX + 0.5, c.anchorY + 0.5);
    // The last two arguments are the view's width and height, used for the bounds of the new
    // scale.
    ZoomTo(view, c.to, c.anchorX, c.anchorY, 1900, 1000);
    EXPECT_EQ(view.ZoomLevel, c.to);
    const MosaicPoint after = MosaicPointAt(view, c.anchorX + 0.5, c.anchorY + 0.5);
    // One view pixel at the coarser of the two levels spans 2^level mosaic pixels, so the allowed
    // drift grows with the zoom.
    const double pixel = std::ldexp(1.0, std::max(c.from, c.to));
    EXPECT_LT(std::abs(after.x - before.x), pixel);
    EXPECT_LT(std::abs(after.y - before.y), pixel);
    // The grid follows the pan at the new pitch.
    EXPECT_EQ(view.FirstCol, ViewPosition(view.PanX, view.tilePitch()).first);
    EXPECT_EQ(view.OffsetY, ViewPosition(view.PanY, view.tilePitch()).offset);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ZoomAnchor,
    ::testing::Values(AnchorCase{-5000, -7000, 0, 1, 300, 200}, AnchorCase{-5001, -7003, 1, 0, 301, 199},
                      AnchorCase{-2000, -1500, 1, 2, 950, 500}, AnchorCase{-2001, -1499, 2, 3, 17, 999},
                      AnchorCase{-800, -600, 3, 2, 1899, 0}, AnchorCase{-40000, -30000, 0, 3, 950, 500}));

TEST(ZoomTo, KeepsThePanWithinTheBoundsOfTheNewScale)
{
    // Zooming out near the top-left corner cannot pull the mosaic away from it.
    ViewState view = BigMosaic(-10, -10, 0);
    // Keeping mosaic pixel 610 under view x 600 at a quarter scale would need a pan of 600 - 610 /
    // 4 = 447.5, so the pan is limited to 0.
    ZoomTo(view, 2, 600, 400, 1900, 1000);
    EXPECT_EQ(view.PanX, 0);
    EXPECT_EQ(view.PanY, 0);
    // Zooming out at the bottom-right stops at the bound of the new scale.
    view = BigMosaic(ZoomedBoundX(BigMosaic(0, 0, 0), 1900), ZoomedBoundY(BigMosaic(0, 0, 0), 1000), 0);
    ZoomTo(view, 1, 0, 0, 1900, 1000);
    EXPECT_EQ(view.PanX, ZoomedBoundX(view, 1900));
    EXPECT_EQ(view.PanY, ZoomedBoundY(view, 1000));
    // A mosaic smaller than the view lies at its top-left corner.
    view = BigMosaic(-3000, -3000, 0);
    // At level 2, 20 x 10 tiles of 64 pixels take 1280 x 640 pixels, less than the 1900 x 1000
    // view on both axes.
    view.TilesPerRow = 20;
    view.RowCount = 10;
    ZoomTo(view, 2, 1000, 900, 1900, 1000);
    EXPECT_EQ(view.PanX, 0);
    EXPECT_EQ(view.PanY, 0);
}

TEST(ZoomTo, FullScaleBoundsAreThoseOfThePanWithoutZoom)
{
    const ViewState view = BigMosaic(0, 0, 0);
    EXPECT_EQ(ZoomedBoundX(view, 680), PanLowerBound(VisibleCount(680), 400));
    EXPECT_EQ(ZoomedBoundY(view, 406), PanLowerBound(VisibleCount(406), 300));
}

TEST(CentreOn, PutsThePointAtTheViewPointAtEveryScale)
{
    for (int level = 0; level <= 3; ++level) {
        ViewState view = BigMosaic(0, 0, level);
        // 51200, 38400 is the middle of the 400 x 300 tile mosaic, 200 and 150 tiles of 256
        // pixels. The error allowed is one view pixel, 2^level mosaic pixels.
        CentreOn(view, MosaicPoint{51200.0, 38400.0}, 950, 500, 1900, 1000);
        const MosaicPoint shown = MosaicPointAt(view, 950, 500);
        EXPECT_LT(std::abs(shown.x - 51200.0), std::ldexp(1.0, level)) << level;
        EXPECT_LT(std::abs(shown.y - 38400.0), std::ldexp(1.0, level)) << level;
    }
}

// Expects one number per line; std::stod throws on a line that does not start with a number, and
// that fails the test.
std::vector<double> Numbers(const std::string& text)
{
    std::vector<double> numbers;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        numbers.push_back(std::stod(line));
    return numbers;
}

// Degrees on the sphere from Web Mercator metres, written out here on its own.
LatLon FromMetres(double x, double y)
{
    // The WGS 84 equatorial radius that Web Mercator uses; latitude is the inverse Gudermannian of
    // y / radius.
    const double radius = 6378137.0;
    return LatLon{(2 * std::atan(std::exp(y / radius)) - M_PI / 2) * 180 / M_PI, x / radius * 180 / M_PI};
}

const GridPlacement kMunich{15, TileIndex{17436, 11360}};

TEST(MapPosition, APixelLiesWhereTheBandsWorldFileSays)
{
    // The third band starts at row number 1200: its pixel (i, j) is the
    // mosaic's pixel (i, j + 512).
    const std::vector<double> world = Numbers(WorldFileText(PlaceBand(kMunich, 1200)));
    // world[0] and world[3] are a pixel's size in metres and world[4], world[5] the centre of the
    // top-left pixel, so the mosaic side is sampled at the pixel centre, i + 0.5 and j + 0.5.
    ASSERT_EQ(world.size(), 6u);
    for (const auto& [i, j] : {std::pair{0, 0}, std::pair{255, 17}, std::pair{1023, 700}}) {
        const LatLon expected = FromMetres(world[4] + i * world[0], world[5] + j * world[3]);
        const LatLon shown = LatLonAt(kMunich, MosaicPoint{i + 0.5, j + 512 + 0.5});
        EXPECT_NEAR(shown.latitude, expected.latitude, 1e-9);
        EXPECT_NEAR(shown.longitude, expected.longitude, 1e-9);
        EXPECT_EQ(LatLonText(shown), LatLonText(expected));
    }
}

TEST(MapPosition, TheMosaicPointOfAPlaceIsItsInverse)
{
    const MosaicPoint point{1234.25, 987.75};
    // Converting to degrees and back must return the point within 1e-6 mosaic pixels.
    const MosaicPoint back = MosaicPointOf(kMunich, LatLonAt(kMunich, point));
    EXPECT_NEAR(back.x, point.x, 1e-6);
    EXPECT_NEAR(back.y, point.y, 1e-6);
    // OnMosaic takes columns and rows. x 1234.25 lies past 4 * 256 = 1024, so it needs a fifth
    // column, and y 987.75 falls in the fourth row; a negative x is off the mosaic.
    EXPECT_TRUE(OnMosaic(back, 5, 4));
    EXPECT_FALSE(OnMosaic(back, 4, 4));
    EXPECT_FALSE(OnMosaic(MosaicPoint{-0.01, 5}, 5, 4));
    // Latitude 90 has an infinite Mercator y, which MosaicPointOf reports by throwing
    // FloatingPointError.
    EXPECT_THROW(MosaicPointOf(kMunich, LatLon{90, 0}), FloatingPointError);
}

TEST(MapPosition, TextHasSixDecimalsAndAPointWhateverTheLocale)
{
    // The value is rounded, not cut: 48.1371549 gives 48.137155, and a negative longitude keeps
    // its sign.
    EXPECT_EQ(LatLonText(LatLon{48.1371549, -11.5}), "48.137155, -11.500000");
}

} // namespace
