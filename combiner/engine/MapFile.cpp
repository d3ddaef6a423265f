/*
 * Plans and writes the single map file of a request. Planning counts rows from the row numbers,
 * refuses empty or impossible grids, and places the grid on the map. It then reads the optional
 * shape, checks the map's edges and the disk's free space. Writing reads the blank tile and opens
 * a temporary file beside the output. The format's writer fills it, and the file is renamed into
 * place on success. FeedbackSink sits between the pyramid builder and the format's writer and
 * counts progress at one level only. Signals are caught only around the write. Other failures
 * become a MosaicError for the command's end.
 */
#include "MapFile.h"

#include "BandPlacement.h"
#include "CombineCommand.h"
#include "CombineInterruption.h"
#include "Conversions.h"
#include "DeliveredFiles.h"
#include "FileIo.h"
#include "LogDate.h"
#include "MapFileWriters.h"
#include "MosaicGeometry.h"
#include "Project.h"
#include "ProjectPaths.h"
#include "TileSize.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace tessaro {

namespace {

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // The folder keeps its trailing slash; a bare name gives "", which is passed on to the
    // free-space query.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The delivered blank tile, rows from the top; nothing when it cannot be
// read in full.
std::optional<BgrImage> ReadBlankTile(const std::string& path)
{
    std::string bytes;
    // The file must hold the bitmap header and one full tile; a shorter or unreadable file gives
    // nullopt.
    if (!ReadWholeFile(path, bytes) || bytes.size() < static_cast<std::size_t>(kMosaicHeaderSize + kTileBytes))
        return std::nullopt;
    BgrImage blank;
    blank.width = kTileSize;
    blank.height = kTileSize;
    blank.pixels.resize(kTileBytes);
    // A bitmap stores its bottom row first.
    for (int y = 0; y < kTileSize; ++y)
        std::memcpy(blank.pixels.data() + static_cast<std::size_t>(y) * kTilePixelRowBytes,
                    bytes.data() + kMosaicHeaderSize + static_cast<std::size_t>(kTileSize - 1 - y) * kTilePixelRowBytes,
                    kTilePixelRowBytes);
    return blank;
}

// The tiles of `level` that cover the source's tiles, in the grid that each
// level halves from the source's origin.
long long TilesAtLevel(const PyramidSource& source, int level)
{
    const auto span = [level](long long origin, long long count) {
        // Tiles spanned after shifting both ends by level. For origin 5, count 4 at level 1: (8 >>
        // 1) - (5 >> 1) + 1 = 4 - 2 + 1 = 3.
        return count < 1 ? 0 : ((origin + count - 1) >> level) - (origin >> level) + 1;
    };
    return span(source.originColumn, source.tilesPerRow) * span(source.originRow, source.tileRows);
}

// Why the project's grid makes no map file, or "".
std::string GridRefusal(const ProjectGrid& grid, long long rows)
{
    if (grid.tilesPerRow < 1 || rows < 1) return "The project has no tiles; no map file was written.";
    if (grid.tilesPerRow > kMostGridTiles || rows > kMostGridTiles)
        return "The project's grid of " + WithThousands(grid.tilesPerRow) + " columns and " + WithThousands(rows) +
               " rows cannot exist (at most " + WithThousands(kMostGridTiles) + " of each); no map file was written.";
    return std::string();
}

// Where the project lies on the map, or why it cannot be placed.
std::optional<GridPlacement> MapPlacement(const Project& project, std::string& refusal)
{
    std::string why;
    std::optional<GridPlacement> placement;
    try {
        // A throwing reader is treated like one that gives a reason.
        placement = ReadGridPlacement(project, why);
    } catch (const std::exception& error) {
        why = error.what();
    }
    if (placement) return placement;
    // The reason is worded for the bands' world files.
    const std::string bands = "No world files for the bands: ";
    // rfind at position 0 tests only for the prefix; when present it is cut so the reason reads
    // for a map file.
    if (why.rfind(bands, 0) == 0) why = why.substr(bands.size());
    refusal = "The map file cannot be placed on the map: " + why;
    return std::nullopt;
}

// The map file of the request, or why none can be written (then `refusal`
// is the text of the line and the box).
std::optional<MapFileJob> PlanMapFile(const CombineRequest& request, const ProjectGrid& grid, std::string& refusal)
{
    // Rows from the row numbers, a step apart: first 100, last 500 gives 400 / 100 + 1 = 5. A last
    // below the first gives 0, which the grid check refuses.
    const long long rows = grid.lastRowNumber >= grid.firstRowNumber
                               ? (static_cast<long long>(grid.lastRowNumber) - grid.firstRowNumber) / kRowNumberStep + 1
                               : 0;
    refusal = GridRefusal(grid, rows);
    if (!refusal.empty()) return std::nullopt;
    // Relies on request.project holding a value.
    const std::optional<GridPlacement> placement = MapPlacement(*request.project, refusal);
    if (!placement) return std::nullopt;

    MapFileJob job;
    job.format = request.format;
    job.pictureFolder = request.project->picDirectory.value_or("");
    job.firstRowNumber = grid.firstRowNumber;
    job.area.zoom = placement->zoom;
    job.area.firstColumn = placement->firstTile.column;
    // The first row moves down by as many steps as the grid's first row number lies past
    // kFirstRowNumber.
    job.area.firstRow =
        placement->firstTile.row + (static_cast<long long>(grid.firstRowNumber) - kFirstRowNumber) / kRowNumberStep;
    job.area.tilesPerRow = grid.tilesPerRow;
    job.area.tileRows = static_cast<int>(rows);
    job.minZoom = request.options.minZoom;
    job.outputPath = request.outputName;
    job.projectFile = request.projectFile;
    std::string shapeProblem;
    try {
        // A non-empty problem text, or an exception, means the shape cannot be used; an absent
        // shape with no problem is accepted.
        job.shape = ReadProjectShape(request.projectFile, shapeProblem);
    } catch (const std::exception& error) {
        shapeProblem = error.what();
    }
    if (!shapeProblem.empty()) {
        refusal = "The area's shape " + ShapeFilePath(request.projectFile) + " cannot be read: " + shapeProblem +
                  "; no map file was written.";
        return std::nullopt;
    }
    // Each side of the map holds 2^zoom tiles. The grid's right and bottom edges must stay within
    // it, and its first row must not be negative.
    const long long mapTiles = 1ll << job.area.zoom;
    if (job.area.firstRow < 0 || job.area.firstColumn + job.area.tilesPerRow > mapTiles ||
        job.area.firstRow + job.area.tileRows > mapTiles) {
        refusal = "The project's tiles run past the edge of the map at zoom " + IntToStr(job.area.zoom) +
                  "; no map file was written.";
        return std::nullopt;
    }
    return job;
}

// Why the disk cannot hold the file, or "".
std::string SpaceRefusal(const MapFileJob& job)
{
    // A negative free size means it is unknown, and the file is then not refused.
    const long long needed = job.format->estimateBytes(job);
    const long long freeBytes = FreeBytesAt(FolderOf(job.outputPath));
    if (freeBytes < 0 || needed <= freeBytes) return std::string();
    return "The map file needs up to " + WithThousands(needed) + " bytes but only " + WithThousands(freeBytes) +
           " bytes are free where it goes; no map file was written.";
}

} // namespace

std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StemOf(const std::string& path)
{
    const std::string name = FileNameOf(path);
    const std::size_t dot = name.rfind('.');
    // A dot at position 0 keeps the whole name, and only the last suffix goes: "a.b.tif" gives
    // "a.b".
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

PyramidSource PyramidSourceOf(const MapFileJob& job, const BgrImage& blank, std::optional<ShapeTiles>& inShape)
{
    PyramidSource source;
    source.pictureFolder = job.pictureFolder;
    source.tilesPerRow = job.area.tilesPerRow;
    source.tileRows = job.area.tileRows;
    source.firstRowNumber = job.firstRowNumber;
    source.blank = blank;
    // Tiles outside the shape are never read: what lies there is no data
    // (masked, or no tile at all), and a project downloaded for its shape has
    // none of them anyway.
    if (job.shape) {
        inShape.emplace(*job.shape, job.area.zoom);
        // Captures inShape and job by reference, so both must outlive every use of the source; the
        // callers keep inShape for the whole build.
        source.holds = [&inShape, &job](long long column, long long row) {
            return inShape->touches(job.area.firstColumn + column, job.area.firstRow + row);
        };
    }
    return source;
}

FeedbackSink::FeedbackSink(PyramidSink& writer, CombineFeedback& feedback, const PyramidSource& source,
                           int countedLevel)
    : writer_(writer), feedback_(feedback), countedLevel_(countedLevel)
{
    // The total is set at construction, before any tile arrives, from the tiles of the counted
    // level only.
    feedback_.setTotal(TilesAtLevel(source, countedLevel));
}

void FeedbackSink::take(const PyramidTile& tile, std::string encoded)
{
    writer_.take(tile, std::move(encoded));
    // Only tiles of the counted level advance progress, so the count ends at the total set above.
    if (tile.level == countedLevel_) feedback_.advance();
}

void FeedbackSink::unusable(const std::string& path)
{
    feedback_.log(path + " could not be decoded, blank tile used");
}

int MinZoomOf(const MapFileJob& job)
{
    // An explicit minimum is capped at the tiles' own zoom. A negative one means going down until
    // the area fits one tile, but never below zoom 0.
    if (job.minZoom >= 0) return std::min(job.minZoom, job.area.zoom);
    PyramidSource source;
    source.tilesPerRow = job.area.tilesPerRow;
    source.tileRows = job.area.tileRows;
    source.originColumn = job.area.firstColumn;
    source.originRow = job.area.firstRow;
    return std::max(0, job.area.zoom - LevelOfOneTile(source));
}

void WriteMapFile(const MapFileJob& job, CombineFeedback& feedback, const MosaicWriterOptions& options)
{
    feedback.log("Begin Image combine as " + LogDateTime());
    feedback.log("-------------------------------------------------------------");
    feedback.log("");

    try {
        // The blank tile is checked before any file is created, so a missing one leaves nothing
        // behind.
        const std::optional<BgrImage> blank = ReadBlankTile(DeliveredFilePath(options.programFolder, "blank.bmp"));
        if (!blank) throw std::runtime_error("Failed to open or create file");
        std::error_code notThere;
        // With the error_code overload a path that does not exist simply is not a folder.
        if (std::filesystem::is_directory(job.outputPath, notThere))
            throw std::runtime_error(job.outputPath + " is a folder");
        TemporaryFile file(job.outputPath);
        if (!file.valid()) throw std::runtime_error("Cannot create " + file.path() + ": " + std::strerror(errno));
        // The format writes into the temporary path. An exception from it leaves the file
        // uncommitted, to be removed on the way out.
        job.format->write(job, file.path(), *blank, feedback, options);
        if (!file.commit(false))
            throw std::runtime_error("Cannot rename " + file.path() + " to " + job.outputPath + ": " +
                                     std::strerror(errno));
    } catch (const CombineInterrupted&) {
        // Interruption passes through unchanged so the run ends as interrupted rather than failed.
        throw; // not a failure of the file: the run ends
    } catch (const std::exception& error) {
        feedback.log("There is an error in combining the image files!");
        throw MosaicError("Unknow error!", error.what());
    } catch (...) {
        feedback.log("There is an error in combining the image files!");
        throw MosaicError("Unknow error!", "Unknown failure");
    }
    feedback.log(FileNameOf(job.outputPath) + "has been successfuly created!");
    feedback.log(job.format->levelsLine(job));
}

CombineResult RunMapFileCommand(const CombineRequest& request, const ProjectGrid& grid, CombineFeedback& feedback)
{
    std::string refusal;
    const std::optional<MapFileJob> job = PlanMapFile(request, grid, refusal);
    // Free space is checked only once a job has been planned.
    if (job) refusal = SpaceRefusal(*job);
    if (!refusal.empty()) return RefusedCombine(feedback, refusal);

    CombineResult result;
    // The file counts as attempted even when writing fails.
    result.files = 1;
    feedback.report(CombineFileStarted{job->outputPath});
    int signal = 0;
    {
        // Only while the file is written, as for the bands.
        const CombineInterruption interruption;
        try {
            WriteMapFile(*job, feedback, request.options);
            result.created = 1;
        } catch (const CombineInterrupted&) {
            // The end says so.
        } catch (const MosaicError& error) {
            // Why, on the line after, as for a band.
            FileFailed(feedback, result, job->outputPath, error.cause());
        } catch (...) {
            FileFailed(feedback, result, job->outputPath, std::nullopt);
        }
        // A signal after the last look still means the program, as for bands.
        signal = CombineInterruption::signal();
    }
    // Only a created file reports its end here; a failed one was reported through FileFailed.
    if (result.created == 1) feedback.report(CombineFileEnded{job->outputPath, true});
    return EndOfCombine(std::move(result), feedback, signal);
}

} // namespace tessaro
