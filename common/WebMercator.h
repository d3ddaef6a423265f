#pragma once

#include <stdexcept>

namespace tessaro {

// Raised for a latitude of exactly 90 or -90, where the Mercator y has no
// finite value. what() is "Floating point division by zero".
class FloatingPointError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A point of the square Mercator map of the world that the tile keys divide:
// x runs from 0 at longitude -180 to 1 at +180, y from 0 at the top edge
// (about 85.0511 degrees north) to 1 at the bottom edge. Points beyond the
// edges lie outside 0 to 1.
struct MercatorPoint {
    double x = 0;
    double y = 0;
};

// Computed step by step as the tile keys always were, so that a point on a
// tile border falls into the same tile here as in its key. Throws
// FloatingPointError for a latitude of exactly 90 or -90. Pure; any thread.
MercatorPoint ToMercator(double latitude, double longitude);

// A tile of the map at one zoom level: column from the west edge, row from
// the north edge, both from 0.
struct TileIndex {
    long long column = 0;
    long long row = 0;
};

// The tile whose key MakeTileKey gives for the point, bit for bit: points
// beyond an edge wrap around as the key does (longitude 180 is column 0, like
// -180). A zoom of 0 or less is the one tile of the whole map; at most 62
// levels are counted. Throws FloatingPointError as ToMercator does.
TileIndex TileAt(int zoom, double latitude, double longitude);

// The latitude of the map's top edge (the bottom edge is its negative):
// beyond it, up to the pole, no tile row begins; the edge row holds it.
inline constexpr double kMapEdgeLatitude = 85.05112877980659;

// The tile that a download fetches for a point: TileAt's, except that a
// latitude beyond the map's edges, a pole included, lies in the edge row
// rather than wrapping around or having no Mercator y. Pure; any thread.
TileIndex TileOnMap(int zoom, double latitude, double longitude);

// Web Mercator (EPSG:3857) in metres: the map's square runs from
// -kWebMercatorEdge to +kWebMercatorEdge on both axes, half the equator of a
// sphere of radius 6,378,137 m.
inline constexpr double kWebMercatorEdge = 20037508.342789244;

// The inverse of the projection, one formula for every caller. The latitude
// of the map's y (MercatorPoint's: 0 at the top edge, 1 at the bottom; a
// tile row's north edge is row / 2^zoom), and the latitude and longitude of
// a Web Mercator northing and easting in metres. Pure; any thread.
double LatitudeOfMercatorY(double y);
double LatitudeOfNorthing(double metres);
double LongitudeOfEasting(double metres);

// EPSG:3857 as GDAL itself writes it (with the PROJ.4 extension), so that
// map programs recognise it: in the bands' GDAL sidecars and in GeoPackages.
inline constexpr char kPseudoMercatorWkt[] =
    R"(PROJCS["WGS 84 / Pseudo-Mercator",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563,)"
    R"(AUTHORITY["EPSG","7030"]],AUTHORITY["EPSG","6326"]],PRIMEM["Greenwich",0,AUTHORITY["EPSG","8901"]],)"
    R"(UNIT["degree",0.0174532925199433,AUTHORITY["EPSG","9122"]],AUTHORITY["EPSG","4326"]],)"
    R"(PROJECTION["Mercator_1SP"],PARAMETER["central_meridian",0],PARAMETER["scale_factor",1],)"
    R"(PARAMETER["false_easting",0],PARAMETER["false_northing",0],UNIT["metre",1,AUTHORITY["EPSG","9001"]],)"
    R"(AXIS["Easting",EAST],AXIS["Northing",NORTH],EXTENSION["PROJ4","+proj=merc +a=6378137 +b=6378137 )"
    R"(+lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m +nadgrids=@null +wktext +no_defs"],AUTHORITY["EPSG","3857"]])";

} // namespace tessaro
