// The MBTiles and GeoPackage tile pyramids of OutputFormats().
#include "Conversions.h"
#include "MapFileWriters.h"
#include "ProjectPaths.h"
#include "ShapeTileFilter.h"
#include "TileDatabaseWriter.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace tessaro {

namespace {

void WriteTileDatabase(TileDatabase kind, const MapFileJob& job, const std::string& temporaryPath,
                       const BgrImage& blank, CombineFeedback& feedback, const MosaicWriterOptions& options)
{
    std::optional<ShapeTiles> inShape;
    PyramidSource source = PyramidSourceOf(job, blank, inShape);
    // Every level is a zoom level of the map's own tile grid.
    source.originColumn = job.area.firstColumn;
    source.originRow = job.area.firstRow;
    TileDatabaseWriter writer(kind, temporaryPath, job.area, MinZoomOf(job), StemOf(job.outputPath),
                              "Stitched by stitchr from " + FileNameOf(job.projectFile));
    PyramidRequest request;
    request.threads = options.decodeThreads;
    request.nativeFiles = true;
    // The tiles' own zoom is copied, so the next one down can come straight
    // from half-size decoding.
    request.scaledDecoding = true;
    request.finestLevel = 1;
    request.coarsestLevel = job.area.zoom - MinZoomOf(job);
    std::optional<ShapeTileFilter> filter;
    if (job.shape) filter.emplace(writer, *job.shape, job.area.zoom, request.coarsestLevel);
    FeedbackSink sink(filter ? static_cast<PyramidSink&>(*filter) : writer, feedback, source, request.finestLevel);
    BuildTilePyramid(source, PyramidRegion(), request, sink);
    writer.finish();
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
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

void WriteMbTiles(const MapFileJob& job, const std::string& temporaryPath, const BgrImage& blank,
                  CombineFeedback& feedback, const MosaicWriterOptions& options)
{
    WriteTileDatabase(TileDatabase::MbTiles, job, temporaryPath, blank, feedback, options);
}

void WriteGeoPackage(const MapFileJob& job, const std::string& temporaryPath, const BgrImage& blank,
                     CombineFeedback& feedback, const MosaicWriterOptions& options)
{
    WriteTileDatabase(TileDatabase::GeoPackage, job, temporaryPath, blank, feedback, options);
}

long long EstimatedTileDatabaseBytes(const MapFileJob& job)
{
    const long long tiles = static_cast<long long>(job.area.tilesPerRow) * job.area.tileRows;
    // Native tiles go in as they are; the coarser levels together hold a
    // third of the tiles' count.
    return TileFileBytes(job) * 4 / 3 + tiles / 3 * 1024 + (1 << 20);
}

std::string TileDatabaseLevelsLine(const MapFileJob& job)
{
    return FileNameOf(job.outputPath) + " holds zoom levels " + IntToStr(job.area.zoom) + " (the tiles' own) down to " +
           IntToStr(MinZoomOf(job)) + ".";
}

} // namespace tessaro
