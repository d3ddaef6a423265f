#pragma once

#include <string>
#include <vector>

namespace tessaro {

// The size field's text in bytes: "1,250" -> 1250 x 1,048,576. A text with a
// comma is read as its first character and its last three; a text that is not
// a whole number then throws ConversionError.
long long SizeLimitFromText(const std::string& sizeText);

// ".bmp" appended unless the name already ends in exactly ".bmp" (letter case
// respected); an empty name stays empty.
std::string EnsureBitmapExtension(const std::string& name);

// The output name must hold a folder (or another reserved character): a bare
// file name or an empty text is refused.
bool IsAcceptedOutputName(const std::string& name);

// File k of a run: the output name's folder, its file part without the last
// four characters, k, ".bmp". "/maps/area.bmp", 2 -> "/maps/area2.bmp".
std::string MosaicFilePath(const std::string& outputName, long long k);

// What the combine command reads from the project file; a missing key is 0.
struct ProjectGrid {
    int lastRowNumber = 0;  // Pictures/max
    int tilesPerRow = 0;    // Pictures/x
    int tileRows = 0;       // Pictures/y
    int firstRowNumber = 0; // Pictures/min
};

// One mosaic file of the run.
struct MosaicBand {
    long long number = 0; // k, 1-based
    std::string path;
    int firstRowNumber = 0;
    int lastRowNumber = 0;
    int tileRowCount = 0;
    long long fileSize = 0;
};

// How a project is cut into mosaic files of consecutive tile rows, each near
// the size limit. Only the bands that hold at least one row number up to the
// project's last are produced, so a plan may count more files than it makes.
struct CombinePlan {
    long long sizeLimit = 0; // bytes, after raising it to one tile row
    bool sizeLimitRaised = false;
    long long tileRowSize = 0;
    long long fileCount = 0;
    long long rowsPerFile = 0;
    long long bandCount = 0; // files produced: bands 1 ... bandCount

    // Band k, 1 <= k <= bandCount.
    MosaicBand band(long long k) const;

    // The bytes that all bands together would take (saturating).
    long long totalBytes() const;

    // Kept to build band(k).
    ProjectGrid grid;
    std::string outputName;
};

// No grid of a real project is larger: a whole zoom level 20 of the earth is
// 2^20 tiles wide.
constexpr long long kMostGridTiles = 1000000;

// Why a plan must not be written, or "" when it may: a grid that cannot exist
// (more than kMostGridTiles columns or rows, by its x and y or by its row
// numbers), or bands that together need more than `freeBytes` (negative: the
// free space is unknown and not checked). The text names the figures.
std::string PlanRefusal(const CombinePlan& plan, long long freeBytes);

// Pure: reads nothing and writes nothing. Safe for any values a project file
// may hold: negative counts plan no file, and nothing overflows.
CombinePlan PlanCombine(long long sizeLimit, const ProjectGrid& grid, const std::string& outputName);

} // namespace tessaro
