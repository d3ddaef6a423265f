/*
 * Turns the project file's zoom and top-left corner into a tile grid and places each band of that
 * grid in Web Mercator metres. It then writes or removes the world file and GDAL sidecar that
 * carry that place. ReadGridPlacement comes first and yields the GridPlacement. PlaceBand then
 * gives each band's BandPlace from its first row number, and WriteBandSidecars or
 * RemoveBandSidecars use it. Failures come back as text rather than exceptions: the reason in
 * `why`, or the string WriteBandSidecars returns.
 */
#include "BandPlacement.h"

#include "Conversions.h"
#include "FileIo.h"
#include "Project.h"
#include "ProjectFile.h"
#include "ProjectPaths.h"
#include "TileSize.h"
#include "WebMercator.h"

// POSIX
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace tessaro {

namespace {

// Every refusal of ReadGridPlacement starts with this, so the log line says what was not done.
constexpr char kWhy[] = "No world files for the bands: ";

} // namespace

std::optional<GridPlacement> ReadGridPlacement(const Project& project, std::string& why)
{
    namespace key = projectfile;
    const ProjectInteger& scale = project.scale;
    const std::optional<ProjectCoordinate>& top = project.topLatitude;
    const std::optional<ProjectCoordinate>& left = project.leftLongitude;

    // All missing keys are gathered before giving up, so one message names them all: one reads
    // "A", two "A and B", three "A, B and C".
    std::vector<std::string> missing;
    if (!scale.text) missing.push_back(std::string("[") + key::kMain + "] " + key::kScale);
    if (!top) missing.push_back(std::string("[") + key::kArea + "] " + key::kTopLatitude);
    if (!left) missing.push_back(std::string("[") + key::kArea + "] " + key::kLeftLongitude);
    if (!missing.empty()) {
        why = kWhy + std::string("the project file has no ");
        for (std::size_t i = 0; i < missing.size(); ++i)
            why += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
        why += ".";
        return std::nullopt;
    }

    // Checked in the order scale, top, left; only the first problem found is reported.
    for (const std::string* problem : {&scale.problem, &top->problem, &left->problem}) {
        if (problem->empty()) continue;
        why = kWhy + *problem + " in the project file.";
        return std::nullopt;
    }
    GridPlacement grid;
    grid.zoom = *scale.value;
    const double latitude = *top->value;
    const double longitude = *left->value;
    // Checked before the clamp below, so a negative zoom is accepted while one above kDeepestZoom
    // is refused.
    if (grid.zoom > kDeepestZoom) {
        why = kWhy + std::string("the zoom level ") + IntToStr(grid.zoom) + " is deeper than " +
              IntToStr(kDeepestZoom) + ".";
        return std::nullopt;
    }
    // The download refuses a corner beyond the earth's; a file that holds
    // one was not written by it, and its tiles would be placed elsewhere.
    std::string outside = CoordinateProblem("Top Latitude", latitude);
    if (outside.empty()) outside = CoordinateProblem("Left Longitude", longitude);
    if (!outside.empty()) {
        why = kWhy + outside + " in the project file.";
        return std::nullopt;
    }
    // The download's key has no letter for a zoom of 0 or less: the one tile
    // of the whole map.
    if (grid.zoom < 0) grid.zoom = 0;
    try {
        grid.firstTile = TileOnMap(grid.zoom, latitude, longitude);
    } catch (const FloatingPointError&) {
        // The corner is quoted as the file wrote it, not as parsed.
        why = kWhy + std::string("the corner ") + top->text + ", " + left->text + " lies off the map.";
        return std::nullopt;
    }
    // Cleared on success, so a caller never logs a stale reason.
    why.clear();
    return grid;
}

BandPlace PlaceBand(const GridPlacement& grid, int firstRowNumber)
{
    // The map is 2 * kWebMercatorEdge metres wide and holds 2^zoom tiles a side: zoom 0 gives one
    // tile as wide as the map, zoom 1 two of half that width.
    const double tileEdge = 2.0 * kWebMercatorEdge / std::ldexp(1.0, grid.zoom);
    // Band row numbers advance by kRowNumberStep per tile row from kFirstRowNumber, so a band
    // starting at kFirstRowNumber + 2 * kRowNumberStep lies two tile rows below the grid's first.
    const long long rowsAbove = (static_cast<long long>(firstRowNumber) - kFirstRowNumber) / kRowNumberStep;
    BandPlace place;
    place.pixelSize = tileEdge / kTileSize;
    // Columns and rows count from the map's west and north edges.
    place.left = -kWebMercatorEdge + static_cast<double>(grid.firstTile.column) * tileEdge;
    // Metres grow northward while rows grow southward, hence the subtraction.
    place.top = kWebMercatorEdge - static_cast<double>(grid.firstTile.row + rowsAbove) * tileEdge;
    return place;
}

std::string WorldFileText(const BandPlace& place)
{
    const double half = place.pixelSize / 2;
    return ShortestDecimal(place.pixelSize) + "\n0\n0\n" + ShortestDecimal(-place.pixelSize) + "\n" +
           ShortestDecimal(place.left + half) + "\n" + ShortestDecimal(place.top - half) + "\n";
}

std::string AuxXmlText(const BandPlace& place)
{
    // The geotransform is origin x, pixel width, row rotation, origin y, column rotation, pixel
    // height (negative because rows go south). It starts from the outer corner, without the world
    // file's half-pixel shift.
    return std::string("<PAMDataset>\n  <SRS dataAxisToSRSAxisMapping=\"1,2\">") + kPseudoMercatorWkt +
           "</SRS>\n  <GeoTransform>" + ShortestDecimal(place.left) + ", " + ShortestDecimal(place.pixelSize) +
           ", 0, " + ShortestDecimal(place.top) + ", 0, " + ShortestDecimal(-place.pixelSize) +
           "</GeoTransform>\n</PAMDataset>\n";
}

std::string WorldFilePath(const std::string& bandPath)
{
    // Drops the last four characters, the ".bmp": "b1.bmp" becomes "b1.bpw"; a path shorter than
    // four characters just gets ".bpw" appended.
    const std::string stem = bandPath.size() >= 4 ? bandPath.substr(0, bandPath.size() - 4) : bandPath;
    return stem + ".bpw";
}

std::string AuxXmlPath(const std::string& bandPath)
{
    return bandPath + ".aux.xml";
}

std::string WriteBandSidecars(const std::string& bandPath, const BandPlace& place)
{
    // The world file is written before the aux file, and the loop stops at the first failure, so a
    // failed aux file can leave a fresh world file beside the band.
    for (const auto& [path, text] : {std::pair{WorldFilePath(bandPath), WorldFileText(place)},
                                     std::pair{AuxXmlPath(bandPath), AuxXmlText(place)}}) {
        // Written like the band itself, without waiting for the disk.
        if (!ReplaceFileAtomically(path, text, Durability::Buffered))
            return "cannot write " + path + ": " + std::strerror(errno);
    }
    return std::string();
}

// Errors of either unlink are ignored, so an absent file is no failure.
void RemoveBandSidecars(const std::string& bandPath)
{
    // unlink, not remove: a folder of that name is not ours to take.
    ::unlink(WorldFilePath(bandPath).c_str());
    ::unlink(AuxXmlPath(bandPath).c_str());
}

} // namespace tessaro
