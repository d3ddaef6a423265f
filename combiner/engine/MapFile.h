#pragma once

#include "AreaShape.h"
#include "CombineEvents.h"
#include "CombineFeedback.h"
#include "CombinePlan.h"
#include "MapArea.h"
#include "MosaicWriter.h"
#include "OutputFormats.h"

#include <optional>
#include <string>

namespace tessaro {

struct CombineRequest;

// One map file to write.
struct MapFileJob {
    // An entry of OutputFormats() that writes a map file.
    const OutputFormat* format = nullptr;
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

// Writes one map file with its format's writer under a temporary name beside
// outputPath and renames it over outputPath once whole; an older file of
// that name stays until then. Logs as the band writer does ("Begin Image
// combine as ...", a line per unusable tile, "<name>has been successfuly
// created!") plus a line naming the levels. A failure logs "There is an
// error in combining the image files!" and throws MosaicError("Unknow
// error!") with its cause; nothing is left behind. The writer asks
// `feedback` to go on between batches of tiles; a stop there throws
// CombineInterrupted, after the temporary file has gone.
void WriteMapFile(const MapFileJob& job, CombineFeedback& feedback, const MosaicWriterOptions& options);

// The combine command for a map file, after the project file has been read
// and the output name accepted: places the project on the map, checks the
// grid and the free space, writes the file and ends with the closing box. A
// project's shape file that cannot be read refuses the file. Ctrl+C, SIGTERM
// and SIGPIPE while the file is written, or a cancelled feedback, end the
// run instead, without the box.
CombineResult RunMapFileCommand(const CombineRequest& request, const ProjectGrid& grid, CombineFeedback& feedback);

} // namespace tessaro
