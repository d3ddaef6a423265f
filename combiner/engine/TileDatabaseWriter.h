#pragma once

#include "MapArea.h"
#include "SqliteDatabase.h"
#include "TilePyramid.h"

#include <memory>
#include <string>

namespace tessaro {

// The two SQLite tile pyramids map programs and phones open.
enum class TileDatabase {
    // MBTiles 1.3: a "tiles" table with rows counted from the south (TMS)
    // and a "metadata" table.
    MbTiles,
    // A GeoPackage 1.2 tile pyramid in EPSG:3857 on the GoogleMapsCompatible
    // tile matrix set: rows counted from the north.
    GeoPackage,
};

// Writes the pyramid of a project into a new database file: the tiles' own
// zoom as their files are, byte for byte, and each lower zoom down to
// `minZoom` as JPEGs of quality 90. Hand it the levels 0 ... zoom - minZoom
// on the map's tile grid (PyramidSource origin = the area's first tile).
// Threads: encode() on any, the rest on one.
class TileDatabaseWriter : public PyramidSink {
public:
    // `name` and `description` go into the file's own description.
    TileDatabaseWriter(TileDatabase kind, const std::string& path, const MapArea& area, int minZoom,
                       const std::string& name, const std::string& description);
    ~TileDatabaseWriter() override;

    std::string encode(const PyramidTile& tile) override;
    void take(const PyramidTile& tile, std::string encoded) override;
    void unusable(const std::string&) override {}

    // Commits the last rows and closes the file; throws SqliteError.
    void finish();

private:
    void createMbTiles(const std::string& name, const std::string& description);
    void createGeoPackage(const std::string& name, const std::string& description);
    void describeGeoPackageTiles(const std::string& name, const std::string& description);

    TileDatabase kind_;
    MapArea area_;
    int minZoom_;
    SqliteDatabase database_;
    std::unique_ptr<SqliteStatement> insert_;
    BatchedTransactions transactions_;
};

} // namespace tessaro
