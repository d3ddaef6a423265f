#include "WebMercator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace tessaro;

// The inverse gives back the latitude that the forward projection started
// from, at random points of the map and at its edges.
TEST(WebMercator, InverseUndoesTheProjection)
{
    std::mt19937 random(17);
    std::uniform_real_distribution<double> latitudes(-kMapEdgeLatitude, kMapEdgeLatitude);
    for (int i = 0; i < 1000; ++i) {
        const double latitude = latitudes(random);
        const MercatorPoint point = ToMercator(latitude, 10.0);
        EXPECT_NEAR(LatitudeOfMercatorY(point.y), latitude, 1e-9) << latitude;
        EXPECT_NEAR(LatitudeOfNorthing((0.5 - point.y) * 2 * kWebMercatorEdge), latitude, 1e-9) << latitude;
    }
    EXPECT_DOUBLE_EQ(LatitudeOfMercatorY(0), kMapEdgeLatitude);
    EXPECT_DOUBLE_EQ(LatitudeOfMercatorY(1), -kMapEdgeLatitude);
    EXPECT_EQ(LatitudeOfMercatorY(0.5), 0.0);
    EXPECT_DOUBLE_EQ(LatitudeOfNorthing(kWebMercatorEdge), kMapEdgeLatitude);
    EXPECT_EQ(LongitudeOfEasting(kWebMercatorEdge), 180.0);
    EXPECT_EQ(LongitudeOfEasting(-kWebMercatorEdge / 2), -90.0);
}
