#pragma once

#include "AreaShape.h"
#include "CombineCommand.h"
#include "CombinePlan.h"
#include "CombineWindow.h"
#include "MapArea.h"
#include "MosaicWriter.h"

#include <optional>
#include <string>

namespace tessaro {

struct Project;

// The single-file products of a project, beside the BMP bands.
enum class MapFormat {
    GeoTiff,    // a Cloud Optimized GeoTIFF, ".tif" or ".tiff"
    MbTiles,    // ".mbtiles"
    GeoPackage, // ".gpkg"
};

// The map file an output name asks for by its suffix (letter case ignored),
// or nothing: then it names BMP bands.
std::optional<MapFormat> MapFormatOfName(const std::string& name);

// The suffix a name gets for the format: ".tif", ".mbtiles", ".gpkg".
std::string MapFormatSuffix(MapFormat format);

// The name with its product suffix (".bmp", ".tif", ".tiff", ".mbtiles",
// ".gpkg", letter case ignored) replaced by the chosen product's: ".bmp" for
// bands (no format), MapFormatSuffix otherwise. A name without such a suffix
// gets the new one appended; an empty name stays empty.
std::string WithProductSuffix(const std::string& name, std::optional<MapFormat> format);

// One map file to write.
struct MapFileJob {
    MapFormat format = MapFormat::GeoTiff;
    std::string pictureFolder;
    int firstRowNumber = 0;
    MapArea area;
    // MBTiles and GeoPackage: the coarsest zoom; below 0, the zoom at which
    // the area fits in one tile. Never above the tiles' own.
    int minZoom = -1;
    std::string outputPath;
    // Goes into the file's description.
    std::string projectFile;
    // The area's shape, when the project has one: MBTiles and GeoPackage
    // hold only the tiles that touch it, the GeoTIFF masks what lies outside.
    std::optional<AreaShape> shape;
};

// The coarsest zoom the job writes (MBTiles and GeoPackage).
int MinZoomOf(const MapFileJob& job);

// The bytes the file (and its spool, for a GeoTIFF) may take on the disk.
long long EstimatedMapFileBytes(const MapFileJob& job);

// Writes one map file under a temporary name beside outputPath and renames
// it over outputPath once whole; an older file of that name stays until
// then. Logs as the band writer does ("Begin Image combine as ...", a line
// per unusable tile, "<name>has been successfuly created!") plus a line
// naming the levels. A failure logs "There is an error in combining the
// image files!" and throws MosaicError("Unknow error!") with its cause;
// nothing is left behind. Runs on the window's thread, which it lets handle
// its events between batches of tiles; a signal caught there by a
// CombineInterruption throws CombineInterrupted, after the temporary file
// has gone.
void WriteMapFile(const MapFileJob& job, CombineWindow& window, const MosaicWriterOptions& options);

// The combine command for a map file, after the project file has been read
// and the output name accepted: places the project on the map, checks the
// grid and the free space, writes the file and ends with the closing box.
// A project's shape file that cannot be read refuses the file. Ctrl+C,
// SIGTERM and SIGPIPE while the file is written end the run instead,
// without the box (CombineRun::interruptedBy).
CombineRun RunMapFileCommand(MapFormat format, const Project& project, const std::string& projectFile,
                             const std::string& pictureFolder, const ProjectGrid& grid, const std::string& outputName,
                             CombineCommandWindow& window, const MosaicWriterOptions& options);

} // namespace tessaro
