#include "MosaicWriter.h"

#include "CombineInterruption.h"
#include "Conversions.h"
#include "DeliveredFiles.h"
#include "FileIo.h"
#include "LogDate.h"
#include "MosaicGeometry.h"
#include "ProjectPaths.h"
#include "TaskPool.h"
#include "TileDecoder.h"

// POSIX
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace tessaro {

namespace {

constexpr int kDefaultTilesPerBatch = 128;

// A failure after the file has been reserved: the writer logs its own line
// and reports "Unknow error!" with this text as the cause.
class WriteFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string SystemError(int error)
{
    return std::strerror(error);
}

// Where the pixels go. Offsets are file offsets; everything written falls
// inside the tile row shown last (plus the header before the first).
class MosaicSink {
public:
    virtual ~MosaicSink() = default;
    virtual void showTileRow(long long k) = 0;
    virtual void write(long long offset, const std::uint8_t* data, std::size_t size) = 0;
};

class PositionedWriteSink : public MosaicSink {
public:
    PositionedWriteSink(int fd, const std::string& path) : fd_(fd), path_(path) {}
    void showTileRow(long long) override {}
    void write(long long offset, const std::uint8_t* data, std::size_t size) override
    {
        // pwrite may write less than asked (Linux stops near 2 GiB a call).
        while (size > 0) {
            const ssize_t written = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0)
                throw WriteFailure("Cannot write " + path_ + ": " +
                                   (written < 0 ? SystemError(errno) : std::string("nothing was written")));
            data += written;
            size -= static_cast<std::size_t>(written);
            offset += written;
        }
    }

private:
    int fd_;
    const std::string& path_;
};

// One shared view of S + 54 bytes at a time, at offsets that are multiples of
// 65,536, so memory use stays flat however many rows the file has.
class MappedSink : public MosaicSink {
public:
    MappedSink(int fd, const MosaicGeometry& geometry, const std::string& path)
        : fd_(fd), geometry_(geometry), path_(path)
    {
    }
    ~MappedSink() override { unmap(); }

    void showTileRow(long long k) override
    {
        unmap();
        const long long offset = geometry_.viewOffset(k);
        const auto length = static_cast<std::size_t>(geometry_.viewLength());
        void* view = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, static_cast<off_t>(offset));
        if (view == MAP_FAILED)
            throw WriteFailure("Cannot map tile row " + IntToStr(k) + " of " + path_ + ": " + SystemError(errno));
        view_ = static_cast<std::uint8_t*>(view);
        viewOffset_ = offset;
        viewLength_ = length;
    }

    void write(long long offset, const std::uint8_t* data, std::size_t size) override
    {
        std::memcpy(view_ + (offset - viewOffset_), data, size);
    }

private:
    void unmap()
    {
        if (view_) ::munmap(view_, viewLength_);
        view_ = nullptr;
    }

    int fd_;
    MosaicGeometry geometry_;
    const std::string& path_;
    std::uint8_t* view_ = nullptr;
    long long viewOffset_ = 0;
    std::size_t viewLength_ = 0;
};

// Copies a decoded tile (rows from the top) into the tile's place, bottom row
// first. A tile of another size is cut or padded with black to 256 x 256,
// anchored at its top left corner.
void PlaceDecodedTile(const BgrImage& image, std::uint8_t* bottomRow, std::size_t stride)
{
    const std::size_t copied = static_cast<std::size_t>(std::min(image.width, kTileSize)) * 3;
    for (int i = 1; i <= kTileSize; ++i) {
        std::uint8_t* out = bottomRow + (i - 1) * stride;
        const int y = kTileSize - i;
        if (y < image.height) {
            std::memcpy(out, image.row(y), copied);
            std::memset(out + copied, 0, kTilePixelRowBytes - copied);
        } else {
            std::memset(out, 0, kTilePixelRowBytes);
        }
    }
}

// The blank tile's pixels are stored bottom-up already.
void PlaceBlankTile(const std::string& pixels, std::uint8_t* bottomRow, std::size_t stride)
{
    for (int i = 1; i <= kTileSize; ++i)
        std::memcpy(bottomRow + (i - 1) * stride, pixels.data() + (i - 1) * kTilePixelRowBytes, kTilePixelRowBytes);
}

// The pixel bytes of "blank.bmp", or nothing when it cannot be read in full;
// then `why` says what is wrong with it.
std::optional<std::string> ReadBlankTile(const std::string& path, std::string& why)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        why = PathExists(path) ? "Cannot read the blank tile " + path
                               : "Cannot read the blank tile " + path + ": there is no such file";
        return std::nullopt;
    }
    if (bytes.size() < static_cast<std::size_t>(kMosaicHeaderSize + kTileBytes)) {
        why = "The blank tile " + path + " is too short for a 256 x 256 bitmap of 24 bits";
        return std::nullopt;
    }
    return bytes.substr(kMosaicHeaderSize, kTileBytes);
}

bool IsRegularFile(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// Writes the tile rows of one file in order. The tiles are decoded in batches
// of up to a whole tile row, on every core, one batch ahead of the batch being
// written; the log lines, the writes and the steps still come in
// the order of a column-by-column copy.
class TileRowWriter {
public:
    TileRowWriter(const MosaicGeometry& geometry, MosaicSink& sink, const std::string& pictureFolder,
                  const std::string& blankPath, CombineFeedback& feedback, const MosaicWriterOptions& options)
        : geometry_(geometry), sink_(sink), pictureFolder_(pictureFolder), feedback_(feedback),
          blank_(ReadBlankTile(blankPath, blankProblem_)),
          batch_(static_cast<int>(std::max(
              1ll, std::min<long long>(options.tilesPerBatch > 0 ? options.tilesPerBatch : kDefaultTilesPerBatch,
                                       geometry.tilesPerRow)))),
          pool_(options.decodeThreads)
    {
        for (Slot& slot : slots_) {
            slot.pixels.resize(static_cast<std::size_t>(batch_) * kTileBytes);
            slot.results.resize(static_cast<std::size_t>(batch_));
        }
    }

    // Tile row k holds row number lastRow - (k - 1) x 100, down to firstRow.
    void writeAll(int lastRow, int firstRow)
    {
        const long long perRow = (geometry_.tilesPerRow + batch_ - 1) / batch_;
        const long long batches = perRow * geometry_.tileRows;
        if (batches > 0) startBatch(0, perRow, lastRow);

        int rowNumber = lastRow;
        for (long long k = 1;; ++k) {
            feedback_.goOn();
            for (long long b = (k - 1) * perRow; b < k * perRow; ++b) {
                pool_.wait();
                // A wide row takes a while: a stop is seen between batches.
                feedback_.goOn();
                if (b + 1 < batches) startBatch(b + 1, perRow, lastRow);
                settleBatch(b, perRow, rowNumber);
            }
            feedback_.advance();
            if (rowNumber == firstRow) return;
            sink_.showTileRow(k + 1);
            rowNumber -= kRowNumberStep;
            feedback_.goOn();
        }
    }

private:
    // Undecodable: the file is there but is no picture (cut short, a
    // placeholder, a bomb); it stands as a missing tile, with a line.
    enum class Outcome { Placed, Blank, Undecodable, Failed };

    struct Result {
        Outcome outcome = Outcome::Failed;
        std::string message;
    };

    // The decoded tiles of one batch, in the order of the file's pixel rows:
    // pixel row i of every tile of the batch, then pixel row i + 1.
    struct Slot {
        std::vector<std::uint8_t> pixels;
        std::vector<Result> results;
    };

    struct Batch {
        long long k;
        long long c0; // first column index
        int count;
        Slot* slot;
    };

    Batch batchAt(long long b, long long perRow)
    {
        Batch batch;
        batch.k = b / perRow + 1;
        batch.c0 = (b % perRow) * batch_ + 1;
        batch.count = static_cast<int>(std::min<long long>(batch_, geometry_.tilesPerRow - batch.c0 + 1));
        batch.slot = &slots_[b % 2];
        return batch;
    }

    void startBatch(long long b, long long perRow, int lastRow)
    {
        const Batch batch = batchAt(b, perRow);
        const int rowNumber = static_cast<int>(lastRow - (batch.k - 1) * kRowNumberStep);
        const std::size_t stride = static_cast<std::size_t>(batch.count) * kTilePixelRowBytes;
        pool_.start(batch.count, [this, batch, rowNumber, stride](int j) {
            batch.slot->results[j] =
                placeTile(rowNumber, batch.c0 + j, batch.slot->pixels.data() + j * kTilePixelRowBytes, stride);
        });
    }

    // Logs the batch's tiles in column order and writes them. A failure stops
    // the file after the columns to its left, as a column-by-column copy would.
    void settleBatch(long long b, long long perRow, int rowNumber)
    {
        const Batch batch = batchAt(b, perRow);
        const std::string rowText = IntToStr(rowNumber);
        for (int j = 0; j < batch.count; ++j) {
            const Result& result = batch.slot->results[j];
            if (result.outcome == Outcome::Failed) {
                writeColumns(batch, j);
                throw WriteFailure(result.message);
            }
            if (result.outcome == Outcome::Placed)
                feedback_.log("Image added:" + pictureFolder_ + rowText + "-" + IntToStr(batch.c0 + j) + ".bmp");
            else if (result.outcome == Outcome::Undecodable)
                feedback_.log(result.message + " could not be decoded, blank tile used");
        }
        writeColumns(batch, batch.count);
    }

    // Runs on a decoding thread: touches only its own column of the slot.
    // After a stop it does nothing: the batch is never settled.
    Result placeTile(int rowNumber, long long c, std::uint8_t* bottomRow, std::size_t stride) const
    {
        Result result;
        if (feedback_.cancelled()) return result;
        try {
            const std::string path = TileFilePath(pictureFolder_, rowNumber, static_cast<int>(c));
            // A folder of a tile's name is no tile: it is missing.
            if (IsRegularFile(path)) {
                try {
                    PlaceDecodedTile(DecodeTileFile(path), bottomRow, stride);
                    result.outcome = Outcome::Placed;
                    return result;
                } catch (const JpegError& error) {
                    if (blank_) {
                        PlaceBlankTile(*blank_, bottomRow, stride);
                        result.outcome = Outcome::Undecodable;
                        result.message = path;
                    } else {
                        result.message =
                            blankProblem_ + " (needed in place of a tile that cannot be used: " + error.what() + ")";
                    }
                    return result;
                }
            }
            if (blank_) {
                PlaceBlankTile(*blank_, bottomRow, stride);
                result.outcome = Outcome::Blank;
            } else {
                result.message = blankProblem_ + " (needed for the missing tile " + path + ")";
            }
        } catch (const std::exception& error) {
            result.message = error.what();
        } catch (...) {
            result.message = "Unknown failure";
        }
        return result;
    }

    // Writes the first `count` tiles of the batch.
    void writeColumns(const Batch& batch, int count)
    {
        if (count == 0) return;
        const std::uint8_t* pixels = batch.slot->pixels.data();
        const std::size_t stride = static_cast<std::size_t>(batch.count) * kTilePixelRowBytes;
        if (count == geometry_.tilesPerRow) {
            // The whole tile row is one run of bytes in the file.
            sink_.write(geometry_.pixelRowOffset(batch.k, 1, 1), pixels, stride * kTileSize);
            return;
        }
        for (int i = 1; i <= kTileSize; ++i)
            sink_.write(geometry_.pixelRowOffset(batch.k, i, batch.c0), pixels + (i - 1) * stride,
                        static_cast<std::size_t>(count) * kTilePixelRowBytes);
    }

    const MosaicGeometry& geometry_;
    MosaicSink& sink_;
    const std::string& pictureFolder_;
    CombineFeedback& feedback_;
    // Why the blank tile cannot be used, when it cannot; set before blank_.
    std::string blankProblem_;
    const std::optional<std::string> blank_;
    const int batch_;
    Slot slots_[2];
    // Last, so that its helpers are stopped before the slots they fill go.
    TaskPool pool_;
};

// Why a band cannot be written, or "" when it can: a band the header cannot
// describe, or rows that do not run from last down to first.
std::string RefusalOf(const MosaicGeometry& geometry, int lastRow, int firstRow)
{
    const std::string size = IntToStr(geometry.tilesPerRow) + " x " + IntToStr(geometry.tileRows) + " tiles";
    if (geometry.tilesPerRow < 0 || geometry.tileRows < 1) return "A band of " + size + " cannot be written";
    if (!geometry.fitsInBitmap())
        return "A band of " + size + " is larger than the 4 GiB that a bitmap's header can describe";
    if (static_cast<long long>(lastRow) != firstRow + (geometry.tileRows - 1) * kRowNumberStep)
        return "The rows " + IntToStr(lastRow) + " down to " + IntToStr(firstRow) + " are not " +
               IntToStr(geometry.tileRows) + " tile rows";
    return std::string();
}

std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

MosaicError::MosaicError(const std::string& text, const std::string& cause)
    : std::runtime_error(text + "\n" + cause), text_(text), cause_(cause)
{
}

void WriteMosaicFile(const std::string& tilesPerRow, const std::string& tileRowCount, const std::string& lastRowNumber,
                     const std::string& firstRowNumber, const std::string& outputPath, const std::string& pictureFolder,
                     CombineFeedback& feedback, const MosaicWriterOptions& options)
{
    const std::string blankPath = DeliveredFilePath(options.programFolder, "blank.bmp");

    MosaicGeometry geometry;
    geometry.tilesPerRow = StrToInt(tilesPerRow);
    geometry.tileRows = StrToInt(tileRowCount);
    const int lastRow = StrToInt(lastRowNumber);
    const int firstRow = StrToInt(firstRowNumber);

    feedback.log("Begin Image combine as " + LogDateTime());
    feedback.log("-------------------------------------------------------------");
    feedback.log("");

    // A file that could not be finished is never started.
    const std::string refusal = RefusalOf(geometry, lastRow, firstRow);
    if (!refusal.empty()) throw MosaicError("File create error", refusal);

    // The new band is made beside the old one and replaces it only once it is
    // whole, so a full disk or a failure keeps the old mosaic.
    std::error_code notThere;
    if (std::filesystem::is_directory(outputPath, notThere))
        throw MosaicError("File create error", "Cannot create " + outputPath + ": it is a folder");
    TemporaryFile file(outputPath);
    if (!file.valid())
        throw MosaicError("File create error", "Cannot create " + outputPath + ": " + SystemError(errno));

    // Reserving every block now means a full disk fails here, never halfway
    // through the pixels (where a mapping would fault).
    if (const int error = ::posix_fallocate(file.fd(), 0, static_cast<off_t>(geometry.fileSize())))
        throw MosaicError(" Create file mapfile error", "Cannot reserve " + WithThousands(geometry.fileSize()) +
                                                            " bytes for " + outputPath + ": " + SystemError(error));

    try {
        {
            std::unique_ptr<MosaicSink> sink;
            if (options.output == MosaicOutput::Mapping)
                sink = std::make_unique<MappedSink>(file.fd(), geometry, outputPath);
            else
                sink = std::make_unique<PositionedWriteSink>(file.fd(), outputPath);

            sink->showTileRow(1);
            const auto header = MosaicHeader(geometry);
            sink->write(0, header.data(), header.size());
            feedback.log("Filemap successfully created!");

            TileRowWriter rows(geometry, *sink, pictureFolder, blankPath, feedback, options);
            rows.writeAll(lastRow, firstRow);
        } // the mapping goes before the file is renamed
        if (!file.commit(false))
            throw WriteFailure("Cannot put the band in place as " + outputPath + ": " + SystemError(errno));
        // Only a band that stands under its name has been created.
        feedback.log(FileNameOf(outputPath) + "has been successfuly created!");
    } catch (const CombineInterrupted&) {
        throw; // not a failure of the band: the run ends
    } catch (const std::exception& error) {
        feedback.log("There is an error in combining the image files!");
        throw MosaicError("Unknow error!", error.what());
    }
}

} // namespace tessaro
