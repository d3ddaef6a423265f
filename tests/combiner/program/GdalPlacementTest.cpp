// Bands opened with GDAL land where their tiles are on the earth. The
// expected corners are worked out here from the project's corner with the
// usual tile numbering (tan and sec, not the downloader's arithmetic), and
// compared with what gdalinfo reads from the sidecar files, to a tenth of a
// pixel.
#include "ProgramProcess.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

// Qt
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ostream>

using namespace tessaro::test;

namespace {

constexpr double kEarthRadius = 6378137.0;

struct Corners {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// What gdalinfo says of a band: its corners in the band's own reference
// system, and that system's EPSG code ("" when it has none).
struct GdalView {
    Corners corners;
    std::string epsg;
    int width = 0;
    int height = 0;
};

std::string GdalInfo()
{
    for (const char* folder : {"/usr/bin", "/usr/local/bin"}) {
        const std::string path = std::string(folder) + "/gdalinfo";
        if (FileExists(path)) return path;
    }
    return "";
}

GdalView OpenWithGdal(const std::string& band)
{
    GdalView view;
    const ProgramResult result = RunProgram(GdalInfo(), {"-json", band});
    EXPECT_EQ(result.status, 0) << result.err;
    const QJsonObject info = QJsonDocument::fromJson(QByteArray::fromStdString(result.out)).object();
    const QJsonObject corners = info.value("cornerCoordinates").toObject();
    const QJsonArray upperLeft = corners.value("upperLeft").toArray();
    const QJsonArray lowerRight = corners.value("lowerRight").toArray();
    if (upperLeft.size() != 2 || lowerRight.size() != 2) {
        ADD_FAILURE() << "gdalinfo gave no corners for " << band << ": " << result.out;
        return view;
    }
    view.corners = {upperLeft[0].toDouble(), upperLeft[1].toDouble(), lowerRight[0].toDouble(),
                    lowerRight[1].toDouble()};
    const QJsonArray size = info.value("size").toArray();
    view.width = size[0].toInt();
    view.height = size[1].toInt();
    const std::string wkt = info.value("coordinateSystem").toObject().value("wkt").toString().toStdString();
    // The reference system's own identifier closes its WKT.
    const std::string last = "ID[\"EPSG\",";
    const std::size_t at = wkt.rfind(last);
    if (at != std::string::npos) view.epsg = wkt.substr(at + last.size(), wkt.find(']', at) - at - last.size());
    return view;
}

// A project whose grid starts at (top, left) at a zoom level: two tile
// columns and three rows, which a limit of 1 MB cuts into a band of two
// rows and a band of one. No tile was fetched: every band is blank.
struct PlaceCase {
    const char* name;
    int zoom;
    const char* top;
    const char* left;
};

std::ostream& operator<<(std::ostream& out, const PlaceCase& c)
{
    return out << c.name;
}

class GdalPlacement : public testing::TestWithParam<PlaceCase> {
protected:
    void SetUp() override
    {
        if (GdalInfo().empty()) GTEST_FAIL() << "no gdalinfo: install gdal-bin (scripts/install-deps)";
    }

    void combine(const PlaceCase& c)
    {
        std::filesystem::create_directories(sandbox.file("pictures"));
        const std::string project = sandbox.file("area.tqp");
        WriteFileBytes(project, "[Main]\r\nPicDirectory=" + sandbox.file("pictures/") +
                                    "\r\nScale=" + std::to_string(c.zoom) + "\r\n[Area]\r\nToplatitude=" + c.top +
                                    "\r\nLeftLongitude=" + c.left +
                                    "\r\n[Pictures]\r\nMin=1000\r\nMax=1200\r\nx=2\r\ny=3\r\n");
        const ProgramResult result =
            RunProgram(BinDir() + "/stitchr", {project, sandbox.file("area.bmp"), "--size-limit", "1"});
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        ASSERT_TRUE(FileExists(band(2)));
        ASSERT_FALSE(FileExists(band(3)));
    }

    // Band k's corners worked out from the project's corner alone.
    static Corners Expected(const PlaceCase& c, int rowsAbove, int rows)
    {
        const double tiles = std::ldexp(1.0, c.zoom);
        const double latitude = std::atof(c.top) * M_PI / 180;
        const double column = std::floor((std::atof(c.left) + 180) / 360 * tiles);
        const double row = std::floor((1 - std::log(std::tan(latitude) + 1 / std::cos(latitude)) / M_PI) / 2 * tiles);
        const double edge = 2 * M_PI * kEarthRadius / tiles;
        const double half = M_PI * kEarthRadius;
        Corners corners;
        corners.left = column * edge - half;
        corners.right = corners.left + 2 * edge;
        corners.top = half - (row + rowsAbove) * edge;
        corners.bottom = corners.top - rows * edge;
        return corners;
    }

    std::string band(int k) const { return sandbox.file("area" + std::to_string(k) + ".bmp"); }

    static void ExpectCorners(const Corners& actual, const Corners& expected, double pixel, const std::string& what)
    {
        const double tolerance = pixel / 10;
        EXPECT_NEAR(actual.left, expected.left, tolerance) << what;
        EXPECT_NEAR(actual.top, expected.top, tolerance) << what;
        EXPECT_NEAR(actual.right, expected.right, tolerance) << what;
        EXPECT_NEAR(actual.bottom, expected.bottom, tolerance) << what;
    }

    Sandbox sandbox;
};

TEST_P(GdalPlacement, BandsLandOnTheirTilesAndMeetWithoutAGap)
{
    const PlaceCase& c = GetParam();
    combine(c);
    const double pixel = 2 * M_PI * kEarthRadius / std::ldexp(256.0, c.zoom);

    const GdalView first = OpenWithGdal(band(1));
    const GdalView second = OpenWithGdal(band(2));
    EXPECT_EQ(first.epsg, "3857");
    EXPECT_EQ(second.epsg, "3857");
    EXPECT_EQ(first.width, 512);
    EXPECT_EQ(first.height, 512);
    EXPECT_EQ(second.height, 256);
    ExpectCorners(first.corners, Expected(c, 0, 2), pixel, "band 1");
    ExpectCorners(second.corners, Expected(c, 2, 1), pixel, "band 2");

    // Neighbours share their edge: no gap, no overlap.
    EXPECT_NEAR(second.corners.top, first.corners.bottom, pixel / 10);
    EXPECT_NEAR(second.corners.left, first.corners.left, pixel / 10);
    EXPECT_NEAR(second.corners.right, first.corners.right, pixel / 10);
}

INSTANTIATE_TEST_SUITE_P(Cases, GdalPlacement,
                         testing::Values(
                             // One project in each quarter of the globe.
                             PlaceCase{"NorthEast", 12, "48.8566", "2.3522"},
                             PlaceCase{"NorthWest", 13, "40.0", "-75.0"},
                             PlaceCase{"SouthEast", 11, "-33.8688", "151.2093"},
                             PlaceCase{"SouthWest", 14, "-22.9068", "-43.1729"},
                             // A project that ends at longitude 180: its last column is the
                             // map's first, fetched at 180 and placed east of the map's edge.
                             PlaceCase{"EndingAt180", 10, "-16.5", "179.9"}),
                         [](const testing::TestParamInfo<PlaceCase>& test) { return std::string(test.param.name); });

TEST_F(GdalPlacement, ProjectEndingAt180ReachesPastTheMapsEdgeByOneTile)
{
    combine(PlaceCase{"EndingAt180", 10, "-16.5", "179.9"});
    const GdalView view = OpenWithGdal(band(1));
    const double half = M_PI * kEarthRadius;
    const double edge = 2 * half / 1024;
    // The last column of the map, then the map's first column again.
    EXPECT_NEAR(view.corners.left, half - edge, edge / 2560);
    EXPECT_NEAR(view.corners.right, half + edge, edge / 2560);
}

// Each of the two files places the band by itself: the world file for
// programs that read only it, the sidecar with the reference system too.
TEST_F(GdalPlacement, EachSidecarAlonePlacesTheBand)
{
    const PlaceCase c{"NorthWest", 13, "40.0", "-75.0"};
    combine(c);
    const double pixel = 2 * M_PI * kEarthRadius / std::ldexp(256.0, c.zoom);
    const std::string world = sandbox.file("area1.bpw");
    const std::string aux = sandbox.file("area1.bmp.aux.xml");

    std::filesystem::rename(aux, aux + ".away");
    const GdalView fromWorldFile = OpenWithGdal(band(1));
    ExpectCorners(fromWorldFile.corners, Expected(c, 0, 2), pixel, "from the world file");

    std::filesystem::rename(aux + ".away", aux);
    std::filesystem::rename(world, world + ".away");
    const GdalView fromSidecar = OpenWithGdal(band(1));
    ExpectCorners(fromSidecar.corners, Expected(c, 0, 2), pixel, "from the GDAL sidecar");
    EXPECT_EQ(fromSidecar.epsg, "3857");
}

} // namespace
