#include "OverviewBuild.h"

#include "JpegEncoder.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <utility>

namespace tessaro {

namespace {

// Thrown between two batches of tiles when the build is to stop.
struct Stopped {};

// Level tiles are pictures of the imagery shrunk: at this quality their JPEG
// loss stays under the scaled decoding's own.
constexpr int kOverviewQuality = 90;

int TilesAcross(int tiles, int level)
{
    return static_cast<int>((static_cast<long long>(tiles) + (1ll << level) - 1) >> level);
}

bool IsOverviewFileName(const std::string& name)
{
    const std::string extension = ".overview";
    return name.size() > extension.size() &&
           name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
}

} // namespace

// Encodes on the builder's threads, writes and hands on on the build's.
class OverviewBuild::Sink : public PyramidSink {
public:
    Sink(OverviewBuild& build, OverviewFileWriter* writer) : build_(build), writer_(writer) {}

    std::string encode(const PyramidTile& tile) override
    {
        try {
            return EncodeJpeg(tile.pixels->width, tile.pixels->height, tile.pixels->pixels, JpegColour::Bgr,
                              kOverviewQuality, JpegChroma::Full);
        } catch (...) {
            // Out of memory: the tile is kept as its pixels only.
            return std::string();
        }
    }

    void take(const PyramidTile& tile, std::string encoded) override
    {
        BuiltOverviewTile built{
            {tile.level, static_cast<int>(tile.column), static_cast<int>(tile.row), std::move(encoded)}, *tile.pixels};
        if (writer_) {
            if (built.tile.jpeg.empty())
                writer_ = nullptr; // an incomplete file is worth nothing
            else
                writer_->add(built.tile);
        }
        batch_.push_back(std::move(built));
    }

    void unusable(const std::string&) override {}

    void between() override
    {
        flush();
        if (build_.cancelled_) throw Stopped();
    }

    void flush()
    {
        if (!batch_.empty()) build_.deliver(std::exchange(batch_, {}), true, false, false);
    }

    bool keepsFile() const { return writer_ != nullptr; }

private:
    OverviewBuild& build_;
    OverviewFileWriter* writer_;
    std::vector<BuiltOverviewTile> batch_;
};

OverviewBuild::OverviewBuild(PyramidSource source, int finestLevel, int coarsestLevel, std::string cacheFile,
                             std::function<void()> notify, unsigned threads)
    : source_(std::move(source)), finestLevel_(finestLevel), coarsestLevel_(coarsestLevel),
      cacheFile_(std::move(cacheFile)), notify_(std::move(notify))
{
    progress_.total = TilesAcross(source_.tilesPerRow, finestLevel_) * TilesAcross(source_.tileRows, finestLevel_);
    thread_ = std::thread([this, threads] { run(threads); });
}

OverviewBuild::~OverviewBuild()
{
    cancelled_ = true;
    thread_.join();
}

std::vector<BuiltOverviewTile> OverviewBuild::take(OverviewProgress* progress)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    noticeOpen_ = false;
    if (progress) *progress = progress_;
    return std::exchange(waiting_, {});
}

OverviewProgress OverviewBuild::progress() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return progress_;
}

void OverviewBuild::deliver(std::vector<BuiltOverviewTile> tiles, bool built, bool finished, bool fromCache)
{
    bool notice = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (BuiltOverviewTile& tile : tiles) {
            if (built && tile.tile.level == finestLevel_) ++progress_.done;
            waiting_.push_back(std::move(tile));
        }
        progress_.checked = progress_.checked || finished;
        progress_.finished = finished;
        progress_.fromCache = fromCache;
        notice = !noticeOpen_;
        noticeOpen_ = true;
    }
    if (notice) notify_();
}

void OverviewBuild::checked()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    progress_.checked = true;
}

void OverviewBuild::run(unsigned threads)
{
    try {
        // Shown while the project is looked at: most of the time it has not
        // changed, and a changed one shows what it was until the new tiles come.
        std::vector<OverviewTile> cached;
        std::uint64_t cachedFingerprint = 0;
        const bool haveCache = !cacheFile_.empty() && ReadOverviewFile(cacheFile_, cachedFingerprint, cached);
        if (haveCache) {
            std::vector<BuiltOverviewTile> tiles;
            tiles.reserve(cached.size());
            for (OverviewTile& tile : cached)
                tiles.push_back({std::move(tile), BgrImage()});
            deliver(std::move(tiles), false, false, false);
        }
        const std::uint64_t fingerprint = OverviewFingerprint(source_, finestLevel_, coarsestLevel_, &cancelled_);
        if (cancelled_) return;
        if (haveCache && cachedFingerprint == fingerprint) {
            deliver({}, false, true, true);
            return;
        }
        checked();

        std::unique_ptr<OverviewFileWriter> writer;
        if (!cacheFile_.empty()) {
            // What a killed build left behind.
            RemoveStaleTemporaries(std::filesystem::path(cacheFile_).parent_path().string(), IsOverviewFileName,
                                   kStaleTemporaryAge);
            writer = std::make_unique<OverviewFileWriter>(cacheFile_, fingerprint);
        }
        Sink sink(*this, writer && writer->ok() ? writer.get() : nullptr);
        PyramidRequest request;
        request.finestLevel = finestLevel_;
        request.coarsestLevel = coarsestLevel_;
        request.scaledDecoding = true;
        request.threads = threads;
        BuildTilePyramid(source_, PyramidRegion(), request, sink);
        sink.flush();
        if (sink.keepsFile()) writer->commit();
        deliver({}, false, true, false);
    } catch (const Stopped&) {
        // Stopped by its owner: the temporary file goes with the writer.
    } catch (const std::exception&) {
        // Out of memory and the like: what was built stays on screen, the
        // rest shows blank; nothing is kept.
        deliver({}, false, true, false);
    }
}

} // namespace tessaro
