#include "MosaicWriter.h"

#include "Conversions.h"
#include "FileIo.h"
#include "JpegDecoder.h"
#include "MosaicGeometry.h"
#include "ProjectPaths.h"

// Qt
#include <QDateTime>
#include <QLocale>

// POSIX
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace tessaro {

namespace {

constexpr int kDefaultTilesPerBatch = 128;

// A failure after the file has been reserved: the writer logs its own line
// and reports "Unknow error!" instead of this text.
class WriteFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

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
    explicit PositionedWriteSink(int fd) : fd_(fd) {}
    void showTileRow(long long) override {}
    void write(long long offset, const std::uint8_t* data, std::size_t size) override
    {
        // pwrite may write less than asked (Linux stops near 2 GiB a call).
        while (size > 0) {
            const ssize_t written = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) throw WriteFailure(written < 0 ? std::strerror(errno) : "nothing written");
            data += written;
            size -= static_cast<std::size_t>(written);
            offset += written;
        }
    }

private:
    int fd_;
};

// One shared view of S + 54 bytes at a time, at offsets that are multiples of
// 65,536, so memory use stays flat however many rows the file has.
class MappedSink : public MosaicSink {
public:
    MappedSink(int fd, const MosaicGeometry& geometry) : fd_(fd), geometry_(geometry) {}
    ~MappedSink() override { unmap(); }

    void showTileRow(long long k) override
    {
        unmap();
        const long long offset = geometry_.viewOffset(k);
        const auto length = static_cast<std::size_t>(geometry_.viewLength());
        void* view = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, static_cast<off_t>(offset));
        if (view == MAP_FAILED) throw WriteFailure(k == 1 ? std::string("Error") : IntToStr(errno));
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
    std::uint8_t* view_ = nullptr;
    long long viewOffset_ = 0;
    std::size_t viewLength_ = 0;
};

// Runs work(0) ... work(count - 1) on up to `threads` threads, this one
// included. `work` must not throw.
template <typename Work>
void ForEachIndex(int count, unsigned threads, const Work& work)
{
    std::atomic<int> next {0};
    const auto drain = [&] {
        for (int j = next++; j < count; j = next++) work(j);
    };
    struct Joiner {
        std::vector<std::thread> threads;
        ~Joiner()
        {
            for (std::thread& thread : threads) thread.join();
        }
    } helpers;
    const unsigned wanted = std::min<unsigned>(threads, static_cast<unsigned>(std::max(count, 1))) - 1;
    for (unsigned t = 0; t < wanted; ++t) {
        try {
            helpers.threads.emplace_back(drain);
        } catch (const std::system_error&) {
            break;  // fewer threads only make it slower
        }
    }
    drain();
}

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

// The pixel bytes of "blank.bmp", or nothing when it cannot be read in full.
std::optional<std::string> ReadBlankTile(const std::string& path)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes) || bytes.size() < static_cast<std::size_t>(kMosaicHeaderSize + kTileBytes))
        return std::nullopt;
    return bytes.substr(kMosaicHeaderSize, kTileBytes);
}

enum class TileOutcome { Placed, Blank, Failed };

struct ColumnResult {
    TileOutcome outcome = TileOutcome::Failed;
    std::string message;
};

class TileRowWriter {
public:
    TileRowWriter(const MosaicGeometry& geometry, MosaicSink& sink, const std::string& pictureFolder,
                  const std::string& blankPath, CombineWindow& window, const MosaicWriterOptions& options)
        : geometry_(geometry), sink_(sink), pictureFolder_(pictureFolder), window_(window),
          blank_(ReadBlankTile(blankPath))
    {
        const long long wanted = options.tilesPerBatch > 0 ? options.tilesPerBatch : kDefaultTilesPerBatch;
        batch_ = static_cast<int>(std::max(1ll, std::min(wanted, geometry.tilesPerRow)));
        threads_ = options.decodeThreads > 0 ? options.decodeThreads : std::max(1u, std::thread::hardware_concurrency());
        buffer_.resize(static_cast<std::size_t>(batch_) * kTileBytes);
        results_.resize(static_cast<std::size_t>(batch_));
    }

    // Tile row k of the file, made of the tiles of `rowNumber`.
    void write(long long k, int rowNumber)
    {
        const std::string rowText = IntToStr(rowNumber);
        for (long long c0 = 1; c0 <= geometry_.tilesPerRow; c0 += batch_) {
            const int n = static_cast<int>(std::min<long long>(batch_, geometry_.tilesPerRow - c0 + 1));
            const std::size_t stride = static_cast<std::size_t>(n) * kTilePixelRowBytes;
            ForEachIndex(n, threads_, [&](int j) {
                results_[j] = placeTile(rowNumber, c0 + j, buffer_.data() + j * kTilePixelRowBytes, stride);
            });
            // The log tells the tiles in column order, and a failure stops the
            // file after the columns to its left, as if they had been copied
            // one by one.
            for (int j = 0; j < n; ++j) {
                const ColumnResult& result = results_[j];
                if (result.outcome == TileOutcome::Failed) {
                    writeColumns(k, c0, n, j);
                    throw WriteFailure(result.message);
                }
                if (result.outcome == TileOutcome::Placed)
                    window_.appendLogLine("Image added:" + pictureFolder_ + rowText + "-" + IntToStr(c0 + j) + ".bmp");
            }
            writeColumns(k, c0, n, n);
        }
    }

private:
    // Runs on a decoding thread: touches only its own column of the buffer.
    ColumnResult placeTile(int rowNumber, long long c, std::uint8_t* bottomRow, std::size_t stride) const
    {
        ColumnResult result;
        try {
            const std::string path = TileFilePath(pictureFolder_, rowNumber, static_cast<int>(c));
            if (PathExists(path)) {
                PlaceDecodedTile(DecodeJpegFile(path), bottomRow, stride);
                result.outcome = TileOutcome::Placed;
            } else if (blank_) {
                PlaceBlankTile(*blank_, bottomRow, stride);
                result.outcome = TileOutcome::Blank;
            } else {
                result.message = "Failed to open or create file";
            }
        } catch (const std::exception& error) {
            result.message = error.what();
        } catch (...) {
            result.message = "Unknown failure";
        }
        return result;
    }

    // Writes the first `count` of the n columns in the buffer, which start at
    // column c0 of tile row k.
    void writeColumns(long long k, long long c0, int n, int count)
    {
        if (count == 0) return;
        const std::size_t stride = static_cast<std::size_t>(n) * kTilePixelRowBytes;
        if (count == geometry_.tilesPerRow) {
            // The whole tile row is one run of bytes in the file.
            sink_.write(geometry_.pixelRowOffset(k, 1, 1), buffer_.data(), stride * kTileSize);
            return;
        }
        for (int i = 1; i <= kTileSize; ++i)
            sink_.write(geometry_.pixelRowOffset(k, i, c0), buffer_.data() + (i - 1) * stride,
                        static_cast<std::size_t>(count) * kTilePixelRowBytes);
    }

    const MosaicGeometry& geometry_;
    MosaicSink& sink_;
    const std::string& pictureFolder_;
    CombineWindow& window_;
    const std::optional<std::string> blank_;
    int batch_ = 1;
    unsigned threads_ = 1;
    std::vector<std::uint8_t> buffer_;
    std::vector<ColumnResult> results_;
};

std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string CurrentDateTimeText()
{
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    return (locale.toString(now.date(), QLocale::ShortFormat) + " " + locale.toString(now.time(), QLocale::LongFormat))
        .toStdString();
}

void WriteMosaicFile(const std::string& tilesPerRow, const std::string& tileRowCount,
                     const std::string& lastRowNumber, const std::string& firstRowNumber,
                     const std::string& outputPath, const std::string& pictureFolder, CombineWindow& window,
                     const MosaicWriterOptions& options)
{
    const std::string& folder = options.programFolder;
    const std::string blankPath = folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + "blank.bmp";

    MosaicGeometry geometry;
    geometry.tilesPerRow = StrToInt(tilesPerRow);
    geometry.tileRows = StrToInt(tileRowCount);
    const int lastRow = StrToInt(lastRowNumber);
    const int firstRow = StrToInt(firstRowNumber);

    window.appendLogLine("Begin Image combine as " + CurrentDateTimeText());
    window.appendLogLine("-------------------------------------------------------------");
    window.appendLogLine("");

    // A file that could not be finished is never started: one the header
    // cannot describe, or rows that do not run from last down to first.
    if (!geometry.fitsInBitmap() || geometry.tileRows < 1 ||
        static_cast<long long>(lastRow) != firstRow + (geometry.tileRows - 1) * kRowNumberStep)
        throw MosaicError("File create error");

    if (PathExists(outputPath)) ::unlink(outputPath.c_str());
    FileHandle file(::open(outputPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.valid()) throw MosaicError("File create error");

    // Reserving every block now means a full disk fails here, never halfway
    // through the pixels (where a mapping would fault).
    if (::posix_fallocate(file.fd(), 0, static_cast<off_t>(geometry.fileSize())) != 0) {
        [[maybe_unused]] const int ignored = ::ftruncate(file.fd(), 0);  // give back what was reserved
        throw MosaicError(" Create file mapfile error");
    }

    try {
        std::unique_ptr<MosaicSink> sink;
        if (options.output == MosaicOutput::Mapping)
            sink = std::make_unique<MappedSink>(file.fd(), geometry);
        else
            sink = std::make_unique<PositionedWriteSink>(file.fd());

        sink->showTileRow(1);
        const auto header = MosaicHeader(geometry);
        sink->write(0, header.data(), header.size());
        window.appendLogLine("Filemap successfully created!");

        TileRowWriter rows(geometry, *sink, pictureFolder, blankPath, window, options);
        int rowNumber = lastRow;
        for (long long k = 1;; ++k) {
            window.processEvents();
            rows.write(k, rowNumber);
            if (rowNumber == firstRow) {
                window.appendLogLine(FileNameOf(outputPath) + "has been successfuly created!");
                return;
            }
            sink->showTileRow(k + 1);
            rowNumber -= kRowNumberStep;
            window.processEvents();
        }
    } catch (...) {
        window.appendLogLine("There is an error in combining the image files!");
        throw MosaicError("Unknow error!");
    }
}

}  // namespace tessaro
