/*
 * Writes a tile pyramid into a new SQLite file as MBTiles or GeoPackage. The constructor opens the
 * file, creates the kind's tables and metadata (for GeoPackage also its reference systems and zoom
 * matrices) and prepares one insert that take() reuses for every tile. encode() turns decoded
 * pixels into JPEG bytes; take() stores either a tile's file bytes or those bytes, in batched
 * transactions. finish() must come last: it commits, finalises the insert and closes the file,
 * throwing on failure.
 */
#include "TileDatabaseWriter.h"

#include "Conversions.h"
#include "JpegEncoder.h"
#include "TileSize.h"
#include "WebMercator.h"

#include <cmath>

namespace tessaro {

namespace {

// The JPEG quality of the tiles this writer encodes; tiles stored as their own files keep theirs.
constexpr int kQuality = 90;
// "GPKG" and 1.2.0, as GeoPackage readers look for them.
constexpr char kGeoPackageApplication[] = "PRAGMA application_id=1196444487";
constexpr char kGeoPackageVersion[] = "PRAGMA user_version=10200";
// The GeoPackage tile table; its name also keys its rows in gpkg_contents, gpkg_tile_matrix_set
// and gpkg_tile_matrix.
constexpr char kTableName[] = "tiles";

constexpr char kWgs84Wkt[] =
    R"(GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563,AUTHORITY["EPSG","7030"]],)"
    R"(AUTHORITY["EPSG","6326"]],PRIMEM["Greenwich",0,AUTHORITY["EPSG","8901"]],UNIT["degree",0.0174532925199433,)"
    R"(AUTHORITY["EPSG","9122"]],AXIS["Latitude",NORTH],AXIS["Longitude",EAST],AUTHORITY["EPSG","4326"]])";

} // namespace

TileDatabaseWriter::TileDatabaseWriter(TileDatabase kind, const std::string& path, const MapArea& area, int minZoom,
                                       const std::string& name, const std::string& description)
    : kind_(kind), area_(area), minZoom_(minZoom), database_(path), transactions_(database_)
{
    // The initialisers have already opened or created the file at path, and the schema follows for
    // the chosen kind.
    if (kind == TileDatabase::MbTiles)
        createMbTiles(name, description);
    else
        createGeoPackage(name, description);
}

// A writer that is dropped without finish(), as when an exception leaves the pyramid build, never
// commits its last batch.
TileDatabaseWriter::~TileDatabaseWriter() = default;

void TileDatabaseWriter::createMbTiles(const std::string& name, const std::string& description)
{
    database_.execute("CREATE TABLE metadata (name TEXT, value TEXT)");
    database_.execute("CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB)");
    // Because of this unique index, a second tile at the same zoom, column and row makes run()
    // throw.
    database_.execute("CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row)");
    // MBTiles gives its bounds and centre in degrees, so the area's edges go through LongitudeOf
    // and LatitudeOf.
    const double west = LongitudeOf(area_.west());
    const double east = LongitudeOf(area_.east());
    const double north = LatitudeOf(area_.north());
    const double south = LatitudeOf(area_.south());
    SqliteStatement insert(database_.handle(), "INSERT INTO metadata (name, value) VALUES (?, ?)");
    // The centre entry is longitude, latitude and the coarsest zoom; minzoom and maxzoom span
    // minZoom_ up to the area's own zoom.
    const std::pair<const char*, std::string> rows[] = {
        {"name", name},
        {"format", "jpg"},
        {"bounds", ShortestDecimal(west) + "," + ShortestDecimal(south) + "," + ShortestDecimal(east) + "," +
                       ShortestDecimal(north)},
        {"center", ShortestDecimal((west + east) / 2) + "," + ShortestDecimal((south + north) / 2) + "," +
                       std::to_string(minZoom_)},
        {"minzoom", std::to_string(minZoom_)},
        {"maxzoom", std::to_string(area_.zoom)},
        {"type", "baselayer"},
        {"version", "1"},
        {"description", description},
    };
    for (const auto& [key, value] : rows) {
        // All pairs reuse one statement, which run() resets; the text overloads make SQLite copy
        // their values.
        insert.bind(1, std::string(key));
        insert.bind(2, value);
        insert.run();
    }
    insert_ = std::make_unique<SqliteStatement>(
        database_.handle(), "INSERT INTO tiles (zoom_level, tile_column, tile_row, tile_data) VALUES (?, ?, ?, ?)");
}

void TileDatabaseWriter::createGeoPackage(const std::string& name, const std::string& description)
{
    database_.execute(kGeoPackageApplication);
    database_.execute(kGeoPackageVersion);
    database_.execute("CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL, srs_id INTEGER NOT NULL PRIMARY "
                      "KEY, organization TEXT NOT NULL, organization_coordsys_id INTEGER NOT NULL, definition TEXT "
                      "NOT NULL, description TEXT)");
    database_.execute(
        "CREATE TABLE gpkg_contents (table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL, identifier TEXT "
        "UNIQUE, description TEXT DEFAULT '', last_change DATETIME NOT NULL DEFAULT "
        "(strftime('%Y-%m-%dT%H:%M:%fZ','now')), min_x DOUBLE, min_y DOUBLE, max_x DOUBLE, max_y DOUBLE, srs_id "
        "INTEGER, CONSTRAINT fk_gc_r_srs_id FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id))");
    database_.execute("CREATE TABLE gpkg_tile_matrix_set (table_name TEXT NOT NULL PRIMARY KEY, srs_id INTEGER NOT "
                      "NULL, min_x DOUBLE NOT NULL, min_y DOUBLE NOT NULL, max_x DOUBLE NOT NULL, max_y DOUBLE NOT "
                      "NULL, CONSTRAINT fk_gtms_table_name FOREIGN KEY (table_name) REFERENCES "
                      "gpkg_contents(table_name), CONSTRAINT fk_gtms_srs FOREIGN KEY (srs_id) REFERENCES "
                      "gpkg_spatial_ref_sys (srs_id))");
    database_.execute("CREATE TABLE gpkg_tile_matrix (table_name TEXT NOT NULL, zoom_level INTEGER NOT NULL, "
                      "matrix_width INTEGER NOT NULL, matrix_height INTEGER NOT NULL, tile_width INTEGER NOT NULL, "
                      "tile_height INTEGER NOT NULL, pixel_x_size DOUBLE NOT NULL, pixel_y_size DOUBLE NOT NULL, "
                      "CONSTRAINT pk_ttm PRIMARY KEY (table_name, zoom_level), CONSTRAINT fk_tmm_table_name FOREIGN "
                      "KEY (table_name) REFERENCES gpkg_contents(table_name))");
    database_.execute(std::string("CREATE TABLE ") + kTableName +
                      " (id INTEGER PRIMARY KEY AUTOINCREMENT, zoom_level INTEGER NOT NULL, tile_column INTEGER NOT "
                      "NULL, tile_row INTEGER NOT NULL, tile_data BLOB NOT NULL, UNIQUE (zoom_level, tile_column, "
                      "tile_row))");

    // Rows go in the order the foreign keys point: reference systems first, then contents, then
    // matrix set and matrix.
    SqliteStatement srs(database_.handle(), "INSERT INTO gpkg_spatial_ref_sys VALUES (?, ?, ?, ?, ?, ?)");
    const struct {
        const char* name;
        long long id;
        const char* organization;
        const char* definition;
        const char* description;
    } systems[] = {
        {"Undefined Cartesian SRS", -1, "NONE", "undefined", "undefined Cartesian coordinate reference system"},
        {"Undefined geographic SRS", 0, "NONE", "undefined", "undefined geographic coordinate reference system"},
        {"WGS 84 geodetic", 4326, "EPSG", kWgs84Wkt,
         "longitude/latitude coordinates in decimal degrees on the WGS 84 spheroid"},
        {"WGS 84 / Pseudo-Mercator", 3857, "EPSG", kPseudoMercatorWkt, ""},
    };
    for (const auto& system : systems) {
        srs.bind(1, std::string(system.name));
        // The same number fills srs_id and organization_coordsys_id; the tile rows refer to 3857.
        srs.bind(2, system.id);
        srs.bind(3, std::string(system.organization));
        srs.bind(4, system.id);
        srs.bind(5, std::string(system.definition));
        srs.bind(6, std::string(system.description));
        srs.run();
    }

    describeGeoPackageTiles(name, description);
    insert_ = std::make_unique<SqliteStatement>(
        database_.handle(), std::string("INSERT INTO ") + kTableName +
                                " (zoom_level, tile_column, tile_row, tile_data) VALUES (?, ?, ?, ?)");
}

// The tile table's rows of gpkg_contents, its matrix set and its zoom levels.
void TileDatabaseWriter::describeGeoPackageTiles(const std::string& name, const std::string& description)
{
    // With srs_id 3857, the area's edges go into the bounding box unconverted.
    SqliteStatement contents(database_.handle(),
                             "INSERT INTO gpkg_contents (table_name, data_type, identifier, description, min_x, "
                             "min_y, max_x, max_y, srs_id) VALUES (?, 'tiles', ?, ?, ?, ?, ?, ?, 3857)");
    contents.bind(1, std::string(kTableName));
    contents.bind(2, name);
    contents.bind(3, description);
    contents.bind(4, area_.west());
    contents.bind(5, area_.south());
    contents.bind(6, area_.east());
    contents.bind(7, area_.north());
    contents.run();

    // The matrix set covers the whole Web Mercator square, so tile columns and rows are those of
    // each zoom's full grid, counted from the top left.
    SqliteStatement set(database_.handle(), "INSERT INTO gpkg_tile_matrix_set VALUES (?, 3857, ?, ?, ?, ?)");
    set.bind(1, std::string(kTableName));
    set.bind(2, -kWebMercatorEdge);
    set.bind(3, -kWebMercatorEdge);
    set.bind(4, kWebMercatorEdge);
    set.bind(5, kWebMercatorEdge);
    set.run();

    SqliteStatement matrix(database_.handle(), "INSERT INTO gpkg_tile_matrix VALUES (?, ?, ?, ?, 256, 256, ?, ?)");
    for (int zoom = minZoom_; zoom <= area_.zoom; ++zoom) {
        // Each zoom halves the pixel: at zoom 0 one tile spans 2 * kWebMercatorEdge, so a pixel is
        // 2 * kWebMercatorEdge / 256, and at zoom 1 it is kWebMercatorEdge / 256.
        const double pixel = 2.0 * kWebMercatorEdge / std::ldexp(1.0, zoom) / kTileSize;
        matrix.bind(1, std::string(kTableName));
        matrix.bind(2, static_cast<long long>(zoom));
        // Width and height count the zoom's whole grid of 2^zoom tiles, not just the area's tiles.
        matrix.bind(3, 1ll << zoom);
        matrix.bind(4, 1ll << zoom);
        matrix.bind(5, pixel);
        matrix.bind(6, pixel);
        matrix.run();
    }
}

std::string TileDatabaseWriter::encode(const PyramidTile& tile)
{
    // A tile with no decoded pixels arrives as its file bytes, which take() stores instead.
    if (!tile.pixels) return std::string(); // stored as its file is
    try {
        return EncodeJpeg(tile.pixels->width, tile.pixels->height, tile.pixels->pixels, JpegColour::Bgr, kQuality,
                          JpegChroma::Halved);
    } catch (...) {
        return std::string();
    }
}

void TileDatabaseWriter::take(const PyramidTile& tile, std::string encoded)
{
    // Level 0 is the area's own zoom: at zoom 15, level 3 is zoom 12, and levels coarser than
    // minZoom_ are skipped.
    const int zoom = area_.zoom - tile.level;
    if (zoom < minZoom_) return;
    const std::string& bytes = tile.file ? *tile.file : encoded;
    if (bytes.empty()) throw SqliteError("Cannot encode a tile of zoom " + std::to_string(zoom));
    // MBTiles counts rows from the bottom, so at zoom 2 the top row 0 is stored as 3; GeoPackage
    // keeps the top-down row.
    const long long row = kind_ == TileDatabase::MbTiles ? (1ll << zoom) - 1 - tile.row : tile.row;
    // A batch may commit or begin here. Column and row are stored as given, so the pyramid must
    // number tiles on the zoom's full grid.
    transactions_.row();
    insert_->bind(1, static_cast<long long>(zoom));
    insert_->bind(2, tile.column);
    insert_->bind(3, row);
    // The blob is bound without a copy; bytes refers to tile.file or to the local encoded, and
    // both live until run() returns.
    insert_->bindBlob(4, bytes);
    insert_->run();
}

void TileDatabaseWriter::finish()
{
    // The last batch is committed first, then the insert is finalised, because sqlite3_close
    // refuses to close while a statement is still prepared.
    transactions_.commit();
    insert_.reset();
    database_.close();
}

} // namespace tessaro
