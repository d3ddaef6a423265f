#include "MapFile.h"

#include "BandPlacement.h"
#include "CogWriter.h"
#include "CombineInterruption.h"
#include "Conversions.h"
#include "DeliveredFiles.h"
#include "FileIo.h"
#include "LogDate.h"
#include "MosaicGeometry.h"
#include "Project.h"
#include "ProjectPaths.h"
#include "ShapeTileFilter.h"
#include "TileDatabaseWriter.h"
#include "TileSize.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

namespace tessaro {

namespace {

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string StemOf(const std::string& path)
{
    const std::string name = FileNameOf(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The delivered blank tile, rows from the top; nothing when it cannot be
// read in full.
std::optional<BgrImage> ReadBlankTile(const std::string& path)
{
    std::string bytes;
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

// Passes the tiles on to the file's writer, and tells the window about
// unusable tiles and lets it breathe between batches, where a caught signal
// ends the file (its temporary goes on the way out).
class LoggingSink : public PyramidSink {
public:
    LoggingSink(PyramidSink& writer, CombineWindow& window) : writer_(writer), window_(window) {}
    std::string encode(const PyramidTile& tile) override { return writer_.encode(tile); }
    void take(const PyramidTile& tile, std::string encoded) override { writer_.take(tile, std::move(encoded)); }
    void unusable(const std::string& path) override
    {
        window_.appendLogLine(path + " could not be decoded, blank tile used");
    }
    void between() override
    {
        window_.processEvents();
        ThrowIfInterrupted();
    }

private:
    PyramidSink& writer_;
    CombineWindow& window_;
};

// What is written, in words, for the log.
std::string LevelsLine(const MapFileJob& job)
{
    const std::string name = FileNameOf(job.outputPath);
    if (job.format == MapFormat::GeoTiff) {
        const int overviews = CogWriter::Overviews(job.area);
        return name + " holds the full level of " +
               WithThousands(static_cast<long long>(job.area.tilesPerRow) * kTileSize) + " x " +
               WithThousands(static_cast<long long>(job.area.tileRows) * kTileSize) + " pixels and " +
               IntToStr(overviews) + (overviews == 1 ? " overview." : " overviews.");
    }
    return name + " holds zoom levels " + IntToStr(job.area.zoom) + " (the tiles' own) down to " +
           IntToStr(MinZoomOf(job)) + ".";
}

void Write(const MapFileJob& job, const std::string& temporaryPath, const BgrImage& blank, CombineWindow& window,
           const MosaicWriterOptions& options)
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
    std::optional<ShapeTiles> inShape;
    if (job.shape) {
        inShape.emplace(*job.shape, job.area.zoom);
        source.holds = [&inShape, &job](long long column, long long row) {
            return inShape->touches(job.area.firstColumn + column, job.area.firstRow + row);
        };
    }
    PyramidRequest request;
    request.threads = options.decodeThreads;

    if (job.format == MapFormat::GeoTiff) {
        CogWriter writer(temporaryPath, job.outputPath, job.area, blank, job.shape ? &*job.shape : nullptr,
                         options.decodeThreads);
        // The full level goes as the tile files, so the first overview can
        // come straight from half-size decoding.
        request.nativeFiles = true;
        request.scaledDecoding = true;
        request.finestLevel = 1;
        request.coarsestLevel = CogWriter::Overviews(job.area);
        LoggingSink sink(writer, window);
        BuildTilePyramid(source, PyramidRegion(), request, sink);
        writer.finish();
        return;
    }
    source.originColumn = job.area.firstColumn;
    source.originRow = job.area.firstRow;
    const bool mbtiles = job.format == MapFormat::MbTiles;
    TileDatabaseWriter writer(mbtiles ? TileDatabase::MbTiles : TileDatabase::GeoPackage, temporaryPath, job.area,
                              MinZoomOf(job), StemOf(job.outputPath),
                              "Stitched by stitchr from " + FileNameOf(job.projectFile));
    request.nativeFiles = true;
    // The tiles' own zoom is copied, so the next one down can come straight
    // from half-size decoding.
    request.scaledDecoding = true;
    request.finestLevel = 1;
    request.coarsestLevel = job.area.zoom - MinZoomOf(job);
    std::optional<ShapeTileFilter> filter;
    if (job.shape) filter.emplace(writer, *job.shape, job.area.zoom, request.coarsestLevel);
    LoggingSink sink(filter ? static_cast<PyramidSink&>(*filter) : writer, window);
    BuildTilePyramid(source, PyramidRegion(), request, sink);
    writer.finish();
}

// The place "<row number>-<column index>.jpeg" names, or nothing.
std::optional<std::pair<long long, long long>> TilePlaceOfName(const std::string& name)
{
    const std::string suffix = ".jpeg";
    const std::size_t dash = name.find('-');
    if (dash == std::string::npos || dash == 0 || !EndsWith(name, suffix) || dash + 1 + suffix.size() >= name.size())
        return std::nullopt;
    const std::string row = name.substr(0, dash);
    const std::string column = name.substr(dash + 1, name.size() - suffix.size() - dash - 1);
    const auto digits = [](const std::string& text) {
        return text.size() <= 9 && std::all_of(text.begin(), text.end(),
                                               [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    };
    if (!digits(row) || !digits(column)) return std::nullopt;
    return std::make_pair(std::stoll(row), std::stoll(column));
}

// The bytes of the grid's tile files. The folder is listed rather than each
// place of the grid looked up: a project file may claim a grid of billions
// of places while the folder holds a few thousand files.
long long TileFileBytes(const MapFileJob& job)
{
    const long long lastRowNumber =
        job.firstRowNumber + (static_cast<long long>(job.area.tileRows) - 1) * kRowNumberStep;
    long long total = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(job.pictureFolder, error), end; !error && entry != end;
         entry.increment(error)) {
        const auto place = TilePlaceOfName(entry->path().filename().string());
        if (!place) continue;
        const auto [rowNumber, column] = *place;
        if (rowNumber < job.firstRowNumber || rowNumber > lastRowNumber ||
            (rowNumber - job.firstRowNumber) % kRowNumberStep != 0 || column < 1 || column > job.area.tilesPerRow)
            continue;
        std::error_code notThere;
        const std::uintmax_t size = entry->file_size(notThere);
        if (!notThere) total += static_cast<long long>(size);
    }
    return total;
}

} // namespace

std::optional<MapFormat> MapFormatOfName(const std::string& name)
{
    const std::string lower = Lower(name);
    if (EndsWith(lower, ".tif") || EndsWith(lower, ".tiff")) return MapFormat::GeoTiff;
    if (EndsWith(lower, ".mbtiles")) return MapFormat::MbTiles;
    if (EndsWith(lower, ".gpkg")) return MapFormat::GeoPackage;
    return std::nullopt;
}

std::string MapFormatSuffix(MapFormat format)
{
    switch (format) {
    case MapFormat::MbTiles:
        return ".mbtiles";
    case MapFormat::GeoPackage:
        return ".gpkg";
    case MapFormat::GeoTiff:
        break;
    }
    return ".tif";
}

std::string WithProductSuffix(const std::string& name, std::optional<MapFormat> format)
{
    if (name.empty()) return name;
    const std::string lower = Lower(name);
    std::string stem = name;
    for (const char* suffix : {".bmp", ".tiff", ".tif", ".mbtiles", ".gpkg"})
        if (EndsWith(lower, suffix)) {
            stem = name.substr(0, name.size() - std::strlen(suffix));
            break;
        }
    return stem + (format ? MapFormatSuffix(*format) : std::string(".bmp"));
}

int MinZoomOf(const MapFileJob& job)
{
    if (job.minZoom >= 0) return std::min(job.minZoom, job.area.zoom);
    PyramidSource source;
    source.tilesPerRow = job.area.tilesPerRow;
    source.tileRows = job.area.tileRows;
    source.originColumn = job.area.firstColumn;
    source.originRow = job.area.firstRow;
    return std::max(0, job.area.zoom - LevelOfOneTile(source));
}

long long EstimatedMapFileBytes(const MapFileJob& job)
{
    const long long tiles = static_cast<long long>(job.area.tilesPerRow) * job.area.tileRows;
    // The coarser levels together hold a third of the tiles' count.
    if (job.format == MapFormat::GeoTiff) {
        // DEFLATE keeps photographs near their size; the spool holds them
        // once more until the file is put together.
        return 2 * (tiles * kTileBytes + tiles / 3 * kTileBytes / 4) + (1 << 20);
    }
    return TileFileBytes(job) * 4 / 3 + tiles / 3 * 1024 + (1 << 20);
}

void WriteMapFile(const MapFileJob& job, CombineWindow& window, const MosaicWriterOptions& options)
{
    window.appendLogLine("Begin Image combine as " + LogDateTime());
    window.appendLogLine("-------------------------------------------------------------");
    window.appendLogLine("");

    try {
        const std::optional<BgrImage> blank = ReadBlankTile(DeliveredFilePath(options.programFolder, "blank.bmp"));
        if (!blank) throw std::runtime_error("Failed to open or create file");
        std::error_code notThere;
        if (std::filesystem::is_directory(job.outputPath, notThere))
            throw std::runtime_error(job.outputPath + " is a folder");
        TemporaryFile file(job.outputPath);
        if (!file.valid()) throw std::runtime_error("Cannot create " + file.path() + ": " + std::strerror(errno));
        Write(job, file.path(), *blank, window, options);
        if (!file.commit(false))
            throw std::runtime_error("Cannot rename " + file.path() + " to " + job.outputPath + ": " +
                                     std::strerror(errno));
    } catch (const CombineInterrupted&) {
        throw; // not a failure of the file: the run ends
    } catch (const std::exception& error) {
        window.appendLogLine("There is an error in combining the image files!");
        throw MosaicError("Unknow error!", error.what());
    } catch (...) {
        window.appendLogLine("There is an error in combining the image files!");
        throw MosaicError("Unknow error!", "Unknown failure");
    }
    window.appendLogLine(FileNameOf(job.outputPath) + "has been successfuly created!");
    window.appendLogLine(LevelsLine(job));
}

CombineRun RunMapFileCommand(MapFormat format, const Project& project, const std::string& projectFile,
                             const std::string& pictureFolder, const ProjectGrid& grid, const std::string& outputName,
                             CombineCommandWindow& window, const MosaicWriterOptions& options)
{
    CombineRun run;
    auto refuse = [&](const std::string& text) {
        window.appendLogLine(text);
        window.showMessage("Error", text);
        return run;
    };
    const long long rows = grid.lastRowNumber >= grid.firstRowNumber
                               ? (static_cast<long long>(grid.lastRowNumber) - grid.firstRowNumber) / kRowNumberStep + 1
                               : 0;
    if (grid.tilesPerRow < 1 || rows < 1) return refuse("The project has no tiles; no map file was written.");
    if (grid.tilesPerRow > kMostGridTiles || rows > kMostGridTiles)
        return refuse("The project's grid of " + WithThousands(grid.tilesPerRow) + " columns and " +
                      WithThousands(rows) + " rows cannot exist (at most " + WithThousands(kMostGridTiles) +
                      " of each); no map file was written.");

    std::string why;
    std::optional<GridPlacement> placement;
    try {
        placement = ReadGridPlacement(project, why);
    } catch (const std::exception& error) {
        why = error.what();
    }
    if (!placement) {
        // The reason is worded for the bands' world files.
        const std::string bands = "No world files for the bands: ";
        if (why.rfind(bands, 0) == 0) why = why.substr(bands.size());
        return refuse("The map file cannot be placed on the map: " + why);
    }

    MapFileJob job;
    job.format = format;
    job.pictureFolder = pictureFolder;
    job.firstRowNumber = grid.firstRowNumber;
    job.area.zoom = placement->zoom;
    job.area.firstColumn = placement->firstTile.column;
    job.area.firstRow =
        placement->firstTile.row + (static_cast<long long>(grid.firstRowNumber) - kFirstRowNumber) / kRowNumberStep;
    job.area.tilesPerRow = grid.tilesPerRow;
    job.area.tileRows = static_cast<int>(rows);
    job.minZoom = options.minZoom;
    job.outputPath = outputName;
    job.projectFile = projectFile;
    std::string shapeProblem;
    try {
        job.shape = ReadProjectShape(projectFile, shapeProblem);
    } catch (const std::exception& error) {
        shapeProblem = error.what();
    }
    if (!shapeProblem.empty())
        return refuse("The area's shape " + ShapeFilePath(projectFile) + " cannot be read: " + shapeProblem +
                      "; no map file was written.");
    const long long mapTiles = 1ll << job.area.zoom;
    if (job.area.firstRow < 0 || job.area.firstColumn + job.area.tilesPerRow > mapTiles ||
        job.area.firstRow + job.area.tileRows > mapTiles)
        return refuse("The project's tiles run past the edge of the map at zoom " + IntToStr(job.area.zoom) +
                      "; no map file was written.");

    const long long needed = EstimatedMapFileBytes(job);
    const long long freeBytes = FreeBytesAt(FolderOf(outputName));
    if (freeBytes >= 0 && needed > freeBytes)
        return refuse("The map file needs up to " + WithThousands(needed) + " bytes but only " +
                      WithThousands(freeBytes) + " bytes are free where it goes; no map file was written.");

    const CombiningClosed closed(window);
    run.planned = true;
    run.bands = 1;
    window.showCurrentFile(outputName);
    {
        // Only while the file is written, as for the bands.
        const CombineInterruption interruption;
        try {
            WriteMapFile(job, window, options);
            run.created = 1;
        } catch (const CombineInterrupted& interrupted) {
            run.interruptedBy = interrupted.signal();
        } catch (const MosaicError& error) {
            // Why, on the line after, as for a band.
            window.appendLogLine(outputName + " failed to save to the disk !");
            window.appendLogLine(error.cause());
        } catch (...) {
            window.appendLogLine(outputName + " failed to save to the disk !");
        }
        // A signal after the last look still means the program, as for bands.
        if (!run.interruptedBy) run.interruptedBy = CombineInterruption::signal();
    }
    if (run.interruptedBy) return run;
    window.showMessage("Info", "Finish combining image files !");
    return run;
}

} // namespace tessaro
