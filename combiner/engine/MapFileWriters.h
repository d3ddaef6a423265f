#pragma once

#include "CombineFeedback.h"
#include "MapFile.h"
#include "TilePyramid.h"

#include <string>

namespace tessaro {

// The writers of the map files that OutputFormats() lists: each writes one
// file whole into a temporary path (OutputFormat::write), says how many bytes
// it may take and what it holds. A new kind of map file is a file with these
// three functions and an entry in the table.

// A Cloud Optimized GeoTIFF (CogWriter).
void WriteGeoTiff(const MapFileJob& job, const std::string& temporaryPath, const BgrImage& blank,
                  CombineFeedback& feedback, const MosaicWriterOptions& options);
long long EstimatedGeoTiffBytes(const MapFileJob& job);
std::string GeoTiffLevelsLine(const MapFileJob& job);

// MBTiles and GeoPackage tile pyramids (TileDatabaseWriter).
void WriteMbTiles(const MapFileJob& job, const std::string& temporaryPath, const BgrImage& blank,
                  CombineFeedback& feedback, const MosaicWriterOptions& options);
void WriteGeoPackage(const MapFileJob& job, const std::string& temporaryPath, const BgrImage& blank,
                     CombineFeedback& feedback, const MosaicWriterOptions& options);
long long EstimatedTileDatabaseBytes(const MapFileJob& job);
std::string TileDatabaseLevelsLine(const MapFileJob& job);

// What every writer shares.

// The project's tiles as the pyramid builder reads them: the job's grid, the
// blank tile, and, for a shaped area, only the tiles that touch the shape
// (the others are never read: a download of the shape has none of them).
// `inShape` keeps what the source's test needs; it must outlive the source.
PyramidSource PyramidSourceOf(const MapFileJob& job, const BgrImage& blank, std::optional<ShapeTiles>& inShape);

// Passes the tiles on to the file's writer, logs the unusable ones, counts
// the tiles of `countedLevel` as the run's progress and asks the feedback to
// go on between batches, where a stop ends the file (its temporary goes on
// the way out).
class FeedbackSink : public PyramidSink {
public:
    FeedbackSink(PyramidSink& writer, CombineFeedback& feedback, const PyramidSource& source, int countedLevel);
    std::string encode(const PyramidTile& tile) override { return writer_.encode(tile); }
    void take(const PyramidTile& tile, std::string encoded) override;
    void unusable(const std::string& path) override;
    void between() override { feedback_.goOn(); }

private:
    PyramidSink& writer_;
    CombineFeedback& feedback_;
    const int countedLevel_;
};

// The file's name without its folder and suffix, and without its folder.
std::string StemOf(const std::string& path);
std::string FileNameOf(const std::string& path);

} // namespace tessaro
