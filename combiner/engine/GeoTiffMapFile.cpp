// The Cloud Optimized GeoTIFF of OutputFormats().
#include "CogWriter.h"
#include "Conversions.h"
#include "MapFileWriters.h"
#include "MosaicGeometry.h"
#include "TileSize.h"

namespace tessaro {

void WriteGeoTiff(const MapFileJob& job, const std::string& temporaryPath, const BgrImage& blank,
                  CombineFeedback& feedback, const MosaicWriterOptions& options)
{
    std::optional<ShapeTiles> inShape;
    const PyramidSource source = PyramidSourceOf(job, blank, inShape);
    CogWriter writer(temporaryPath, job.outputPath, job.area, blank, job.shape ? &*job.shape : nullptr,
                     options.decodeThreads);
    PyramidRequest request;
    request.threads = options.decodeThreads;
    // The full level goes as the tile files, so the first overview can come
    // straight from half-size decoding.
    request.nativeFiles = true;
    request.scaledDecoding = true;
    request.finestLevel = 1;
    request.coarsestLevel = CogWriter::Overviews(job.area);
    FeedbackSink sink(writer, feedback, source, request.finestLevel);
    BuildTilePyramid(source, PyramidRegion(), request, sink);
    writer.finish();
}

long long EstimatedGeoTiffBytes(const MapFileJob& job)
{
    const long long tiles = static_cast<long long>(job.area.tilesPerRow) * job.area.tileRows;
    // The coarser levels together hold a third of the tiles' count. DEFLATE
    // keeps photographs near their size; the spool holds them once more
    // until the file is put together.
    return 2 * (tiles * kTileBytes + tiles / 3 * kTileBytes / 4) + (1 << 20);
}

std::string GeoTiffLevelsLine(const MapFileJob& job)
{
    const int overviews = CogWriter::Overviews(job.area);
    return FileNameOf(job.outputPath) + " holds the full level of " +
           WithThousands(static_cast<long long>(job.area.tilesPerRow) * kTileSize) + " x " +
           WithThousands(static_cast<long long>(job.area.tileRows) * kTileSize) + " pixels and " + IntToStr(overviews) +
           (overviews == 1 ? " overview." : " overviews.");
}

} // namespace tessaro
