// Where a band lies on the earth: read from the project file, worked out in
// Web Mercator metres, written as a world file and a GDAL sidecar.
#include "BandPlacement.h"

#include "Project.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <vector>

using namespace tessaro;
using namespace tessaro::test;

namespace {

// The tile edge in metres at a zoom level, from the sphere's circumference.
double TileEdgeMetres(int zoom)
{
    // The circumference 2π·6378137 ≈ 40075016.69 m is split into 2^zoom tiles; at zoom 13 that is
    // 8192 tiles of about 4891.97 m each.
    return 2 * M_PI * 6378137.0 / std::ldexp(1.0, zoom);
}

std::vector<double> Numbers(const std::string& text, char separator)
{
    // std::stod throws on a field that is not a number, which fails the test. A trailing separator
    // adds no empty field, because the last getline then reads nothing and stops.
    std::vector<double> numbers;
    std::istringstream in(text);
    for (std::string field; std::getline(in, field, separator);)
        numbers.push_back(std::stod(field));
    return numbers;
}

constexpr char kWhy[] = "No world files for the bands: ";

// `zoom`, `column` and `row` are the expected placement, checked only when `why` is empty.
struct ReadCase {
    const char* name;
    const char* project; // the file's text after "[Main]\r\nPicDirectory=/p/\r\n"
    const char* why;     // after the line's common start; "" when placed
    int zoom;
    long long column;
    long long row;
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c)
{
    return out << c.name;
}

class ReadPlacement : public testing::TestWithParam<ReadCase> {
protected:
    Sandbox sandbox;
};

TEST_P(ReadPlacement, FromScaleTopLatitudeAndLeftLongitude)
{
    const ReadCase& c = GetParam();
    const std::string path = sandbox.file("p.tqp");
    // Each case's text follows a fixed [Main] header with CRLF line ends.
    WriteFileBytes(path, std::string("[Main]\r\nPicDirectory=/p/\r\n") + c.project);
    // Preset so the check below shows that a successful read clears it to empty.
    std::string why = "left over";
    const std::optional<GridPlacement> placement = ReadGridPlacement(ReadProject(path), why);
    // The log line says that no world files come, then why.
    EXPECT_EQ(why, std::string(c.why).empty() ? std::string() : kWhy + std::string(c.why));
    ASSERT_EQ(placement.has_value(), std::string(c.why).empty());
    if (!placement) return;
    EXPECT_EQ(placement->zoom, c.zoom);
    EXPECT_EQ(placement->firstTile.column, c.column);
    EXPECT_EQ(placement->firstTile.row, c.row);
}

// Worked example at zoom 13 (8192 tiles across): longitude -75 gives column floor(105/360 × 8192)
// = floor(2389.3) = 2389. Latitude 40 gives row floor((1 − ln(tan 40° + sec 40°)/π)/2 × 8192) =
// floor(3101.3) = 3101.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadPlacement,
    testing::Values(
        // The worked example's first tile.
        ReadCase{"AsTheDownloadWritesIt",
                 "Scale=13\r\n[Area]\r\nToplatitude=40.0\r\nBottomlatitude=39.95\r\nLeftLongitude=-75.0\r\n", "", 13,
                 2389, 3101},
        // Names matched without regard to case, as for every reader.
        ReadCase{"KeysInAnyCase", "scale=1\r\n[area]\r\ntoplatitude=-45\r\nleftlongitude=90\r\n", "", 1, 1, 1},
        // The key has no letter below zoom 1: one tile for the world.
        ReadCase{"ZoomBelowOne", "Scale=-3\r\n[Area]\r\nToplatitude=40\r\nLeftLongitude=-75\r\n", "", 0, 0, 0},
        ReadCase{"MadeByHand", "", "the project file has no [Main] Scale, [Area] Toplatitude and [Area] LeftLongitude.",
                 0, 0, 0},
        ReadCase{"NoScale", "[Area]\r\nToplatitude=40\r\nLeftLongitude=-75\r\n",
                 "the project file has no [Main] Scale.", 0, 0, 0},
        ReadCase{"NoCorner", "Scale=13\r\n[Area]\r\nBottomlatitude=39\r\n",
                 "the project file has no [Area] Toplatitude and [Area] LeftLongitude.", 0, 0, 0},
        ReadCase{"ScaleNotANumber", "Scale=abc\r\n[Area]\r\nToplatitude=40\r\nLeftLongitude=-75\r\n",
                 "'abc' is not a valid integer value in the project file.", 0, 0, 0},
        ReadCase{"LatitudeNotANumber", "Scale=13\r\n[Area]\r\nToplatitude=north\r\nLeftLongitude=-75\r\n",
                 "'north' is not a valid floating point value in the project file.", 0, 0, 0},
        ReadCase{"TooDeep", "Scale=31\r\n[Area]\r\nToplatitude=40\r\nLeftLongitude=-75\r\n",
                 "the zoom level 31 is deeper than 30.", 0, 0, 0},
        // The download fetches the map's edge row there; so it is placed.
        ReadCase{"Pole", "Scale=13\r\n[Area]\r\nToplatitude=90\r\nLeftLongitude=-75\r\n", "", 13, 2389, 0},
        // What no download writes is refused rather than placed elsewhere.
        ReadCase{"LatitudeBeyondTheEarth", "Scale=13\r\n[Area]\r\nToplatitude=1e308\r\nLeftLongitude=-75\r\n",
                 "Top Latitude must lie between -90 and 90 in the project file.", 0, 0, 0},
        ReadCase{"LeftOnTheAntimeridian", "Scale=13\r\n[Area]\r\nToplatitude=40\r\nLeftLongitude=180\r\n",
                 "Left Longitude must lie below 180, where the map begins again at -180 in the project file.", 0, 0, 0},
        ReadCase{"LongitudeBeyondTheEarth", "Scale=13\r\n[Area]\r\nToplatitude=40\r\nLeftLongitude=-1e308\r\n",
                 "Left Longitude must lie between -180 and 180 in the project file.", 0, 0, 0}),
    [](const testing::TestParamInfo<ReadCase>& test) { return std::string(test.param.name); });

TEST(PlaceBand, WorkedExampleInMetres)
{
    const GridPlacement grid{13, {2389, 3101}};
    const double edge = TileEdgeMetres(13);
    // Half the world's width, edge × 4096 ≈ 20037508.34 m, since Web Mercator metres are measured
    // from the map's centre.
    const double half = edge * 4096;

    // Tiles are 256 pixels across. Left is the column's distance from the west edge minus half the
    // world. Top is half the world minus the row's distance, as metres grow northward while rows
    // grow southward. This gives about -8350592.47, 4867509.96 and 19.109 m per pixel.
    const BandPlace first = PlaceBand(grid, 1000);
    EXPECT_NEAR(first.pixelSize, edge / 256, 1e-9);
    EXPECT_NEAR(first.left, 2389 * edge - half, 1e-6);
    EXPECT_NEAR(first.top, half - 3101 * edge, 1e-6);

    // A band that starts two tile rows further down lies two tiles lower.
    const BandPlace third = PlaceBand(grid, 1200);
    EXPECT_DOUBLE_EQ(third.left, first.left);
    EXPECT_NEAR(third.top, first.top - 2 * edge, 1e-6);
}

TEST(PlaceBand, WorldFileNamesTheCentreOfTheTopLeftPixel)
{
    // The same place the worked example gives for its first band.
    const BandPlace place{-8350592.466098936, 4867509.961200023, 19.109257071294063};
    const std::vector<double> world = Numbers(WorldFileText(place), '\n');
    ASSERT_EQ(world.size(), 6u);
    EXPECT_EQ(world[0], place.pixelSize);
    EXPECT_EQ(world[1], 0.0);
    EXPECT_EQ(world[2], 0.0);
    EXPECT_EQ(world[3], -place.pixelSize);
    // A world file names the top-left pixel's centre, so it lies half a pixel east and half a
    // pixel below the outer corner.
    EXPECT_DOUBLE_EQ(world[4], place.left + place.pixelSize / 2);
    EXPECT_DOUBLE_EQ(world[5], place.top - place.pixelSize / 2);
    EXPECT_EQ(WorldFileText(place).back(), '\n');
}

TEST(PlaceBand, SidecarHoldsPseudoMercatorAndTheOuterCorner)
{
    const BandPlace place{-8350592.466098936, 4867509.961200023, 19.109257071294063};
    const std::string xml = AuxXmlText(place);
    EXPECT_EQ(xml.rfind("<PAMDataset>\n", 0), 0u);
    EXPECT_NE(xml.find(R"(<SRS dataAxisToSRSAxisMapping="1,2">PROJCS["WGS 84 / Pseudo-Mercator",)"), std::string::npos);
    EXPECT_NE(xml.find(R"(AUTHORITY["EPSG","3857"]]</SRS>)"), std::string::npos);
    const std::string open = "<GeoTransform>";
    // Takes the text between the GeoTransform tags and parses its six comma-separated numbers.
    const std::size_t start = xml.find(open) + open.size();
    const std::vector<double> transform = Numbers(xml.substr(start, xml.find("</GeoTransform>") - start), ',');
    // GDAL's order is origin x, pixel width, row rotation, origin y, column rotation and pixel
    // height. Unlike the world file, it uses the outer corner.
    EXPECT_EQ(transform, (std::vector<double>{place.left, place.pixelSize, 0, place.top, 0, -place.pixelSize}));
}

TEST(PlaceBand, SidecarsAreNamedAfterTheBand)
{
    // Only the last extension is replaced. For .bmp the world file takes .bpw, and the sidecar
    // appends .aux.xml to the whole name.
    EXPECT_EQ(WorldFilePath("/maps/area1.bmp"), "/maps/area1.bpw");
    EXPECT_EQ(AuxXmlPath("/maps/area1.bmp"), "/maps/area1.bmp.aux.xml");
    EXPECT_EQ(WorldFilePath("/maps/area.BMP2.bmp"), "/maps/area.BMP2.bpw");
}

TEST(PlaceBand, SidecarsReplaceOldOnesAndGoWhenAsked)
{
    Sandbox sandbox;
    const std::string band = sandbox.file("area1.bmp");
    // The old file is longer than the new text, so leftover tail bytes would show if it were
    // overwritten in place rather than replaced.
    WriteFileBytes(WorldFilePath(band), "old world file, longer than the new one will be ...........");
    const BandPlace place{100, 200, 0.5};
    EXPECT_EQ(WriteBandSidecars(band, place), "");
    EXPECT_EQ(ReadFileBytes(WorldFilePath(band)), WorldFileText(place));
    EXPECT_EQ(ReadFileBytes(AuxXmlPath(band)), AuxXmlText(place));
    // Nothing else beside them: no temporary file stays.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(sandbox.path()))
        ++files;
    // Two entries: the world file and the sidecar, since the band itself is never written.
    EXPECT_EQ(files, 2u);

    RemoveBandSidecars(band);
    EXPECT_FALSE(FileExists(WorldFilePath(band)));
    EXPECT_FALSE(FileExists(AuxXmlPath(band)));
    // A folder that carries a sidecar's name is not taken for one.
    std::filesystem::create_directories(AuxXmlPath(band));
    RemoveBandSidecars(band);
    EXPECT_TRUE(std::filesystem::is_directory(AuxXmlPath(band)));
}

TEST(PlaceBand, SidecarThatCannotBeWrittenSaysWhy)
{
    Sandbox sandbox;
    // The folder "no folder" does not exist, so writing must fail.
    const std::string band = sandbox.file("no folder/area1.bmp");
    const std::string why = WriteBandSidecars(band, BandPlace{0, 0, 1});
    // The reason must begin with the world file's path.
    EXPECT_EQ(why.rfind("cannot write " + WorldFilePath(band) + ": ", 0), 0u) << why;
}

} // namespace
