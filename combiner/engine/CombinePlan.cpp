#include "CombinePlan.h"

#include "Conversions.h"
#include "MosaicGeometry.h"
#include "ProjectPaths.h"

#include <algorithm>
#include <limits>

namespace tessaro {

long long SizeLimitFromText(const std::string& sizeText)
{
    std::string digits = sizeText;
    if (sizeText.find(',') != std::string::npos && sizeText.size() >= 4)
        digits = sizeText.substr(0, 1) + sizeText.substr(sizeText.size() - 3);
    return static_cast<long long>(StrToInt(digits)) * 1048576;
}

std::string EnsureBitmapExtension(const std::string& name)
{
    constexpr char extension[] = ".bmp";
    if (name.empty()) return name;
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, extension) == 0) return name;
    return name + extension;
}

bool IsAcceptedOutputName(const std::string& name)
{
    return ContainsReservedNameCharacter(name);
}

std::string MosaicFilePath(const std::string& outputName, long long k)
{
    const std::size_t slash = outputName.rfind('/');
    const std::size_t folderLength = slash == std::string::npos ? 0 : slash + 1;
    const std::string filePart = outputName.substr(folderLength);
    const std::string stem = filePart.size() >= 4 ? filePart.substr(0, filePart.size() - 4) : std::string();
    return outputName.substr(0, folderLength) + stem + IntToStr(k) + ".bmp";
}

CombinePlan PlanCombine(long long sizeLimit, const ProjectGrid& grid, const std::string& outputName)
{
    CombinePlan plan;
    plan.grid = grid;
    plan.outputName = outputName;
    plan.sizeLimit = sizeLimit;
    plan.tileRowSize = kTileBytes * grid.tilesPerRow; // |x| < 2^31, so at most about 4.2e14

    if (plan.sizeLimit < plan.tileRowSize + kMosaicHeaderSize) {
        plan.sizeLimit = plan.tileRowSize + kMosaicHeaderSize;
        plan.sizeLimitRaised = true;
    }

    // A negative number of columns or rows describes no picture at all; going
    // on would divide by zero or hand the writer a band of no rows.
    if (grid.tilesPerRow < 0 || grid.tileRows < 0) return plan;

    // The total may not fit in 64 bits for absurd grids; it only feeds the
    // file count, so it saturates.
    constexpr long long most = std::numeric_limits<long long>::max();
    long long total = most;
    if (grid.tileRows == 0 || plan.tileRowSize <= (most - kMosaicHeaderSize) / grid.tileRows)
        total = plan.tileRowSize * grid.tileRows + kMosaicHeaderSize;

    plan.fileCount = total / plan.sizeLimit + 1; // sizeLimit >= 54 here
    plan.rowsPerFile = (grid.tileRows + plan.fileCount) / plan.fileCount;

    // Band k starts at min + (k - 1) x rowsPerFile x 100; the first band that
    // starts past max ends the run.
    if (grid.firstRowNumber <= grid.lastRowNumber) {
        const long long span = static_cast<long long>(grid.lastRowNumber) - grid.firstRowNumber;
        const long long step = plan.rowsPerFile * kRowNumberStep;
        plan.bandCount = std::min(plan.fileCount, span / step + 1);
    }
    return plan;
}

MosaicBand CombinePlan::band(long long k) const
{
    MosaicBand band;
    band.number = k;
    band.path = MosaicFilePath(outputName, k);
    // Every band up to bandCount starts at or before max, and ends there at
    // the latest, so both row numbers fit in an int.
    const long long first = grid.firstRowNumber + (k - 1) * rowsPerFile * kRowNumberStep;
    const long long last = std::min<long long>(first + (rowsPerFile - 1) * kRowNumberStep, grid.lastRowNumber);
    band.firstRowNumber = static_cast<int>(first);
    band.lastRowNumber = static_cast<int>(last);
    band.tileRowCount = static_cast<int>((last - first) / kRowNumberStep + 1);
    constexpr long long most = std::numeric_limits<long long>::max();
    band.fileSize = tileRowSize != 0 && band.tileRowCount > (most - kMosaicHeaderSize) / tileRowSize
                        ? most
                        : tileRowSize * band.tileRowCount + kMosaicHeaderSize;
    return band;
}

long long CombinePlan::totalBytes() const
{
    if (bandCount <= 0) return 0;
    // Every band but the last holds rowsPerFile rows.
    const long double total = static_cast<long double>(bandCount - 1) * band(1).fileSize + band(bandCount).fileSize;
    constexpr long long most = std::numeric_limits<long long>::max();
    return total >= static_cast<long double>(most) ? most : static_cast<long long>(total);
}

std::string PlanRefusal(const CombinePlan& plan, long long freeBytes)
{
    const ProjectGrid& grid = plan.grid;
    const long long numberedRows =
        grid.lastRowNumber >= grid.firstRowNumber
            ? (static_cast<long long>(grid.lastRowNumber) - grid.firstRowNumber) / kRowNumberStep + 1
            : 0;
    const long long rows = std::max<long long>(grid.tileRows, numberedRows);
    if (grid.tilesPerRow > kMostGridTiles || rows > kMostGridTiles)
        return "The project's grid of " + WithThousands(grid.tilesPerRow) + " columns and " + WithThousands(rows) +
               " rows cannot exist (at most " + WithThousands(kMostGridTiles) +
               " of each); no mosaic file was written.";
    const long long needed = plan.totalBytes();
    if (freeBytes >= 0 && needed > freeBytes)
        return "The mosaic files need " + WithThousands(needed) + " bytes but only " + WithThousands(freeBytes) +
               " bytes are free where they go; no mosaic file was written.";
    return std::string();
}

} // namespace tessaro
