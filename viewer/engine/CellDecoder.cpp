#include "CellDecoder.h"

#include "OverviewTiles.h"
#include "TaskPool.h"
#include "TileSize.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>

namespace tessaro {

namespace {

// Cells begun at once on each thread: small enough that a view panned away
// costs little work in vain, large enough that the window gets its cells in
// batches of a few milliseconds' decoding.
constexpr std::size_t kCellsPerThread = 8;

} // namespace

CellDecoder::CellDecoder(std::function<void()> notify, unsigned threads)
    : notify_(std::move(notify)), threads_(threads == 0 ? std::max(1u, std::thread::hardware_concurrency()) : threads)
{
    thread_ = std::thread([this] { run(); });
}

CellDecoder::~CellDecoder()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::string CellDecoder::keyOf(const CellRequest& cell)
{
    // An overview tile replaced since it was begun (a build after the
    // cache's) is asked for again, and so is a file changed since.
    if (cell.jpeg)
        return "overview:" + std::to_string(cell.level) + ':' + std::to_string(cell.column) + ':' +
               std::to_string(cell.row) + ':' + std::to_string(reinterpret_cast<std::uintptr_t>(cell.jpeg.get()));
    return std::to_string(cell.level) + ':' + std::to_string(cell.stamp.size) + ':' +
           std::to_string(cell.stamp.modifiedNs) + ':' + std::to_string(cell.stamp.inode) + ':' + cell.path;
}

void CellDecoder::request(std::vector<CellRequest> cells)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        cells.erase(std::remove_if(cells.begin(), cells.end(),
                                   [this](const CellRequest& cell) { return busy_.count(keyOf(cell)) != 0; }),
                    cells.end());
        queue_ = std::move(cells);
        next_ = 0;
    }
    wake_.notify_all();
}

std::vector<DecodedCell> CellDecoder::take()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    noticeOpen_ = false;
    for (const DecodedCell& cell : waiting_)
        busy_.erase(keyOf(cell.request));
    return std::exchange(waiting_, {});
}

std::size_t CellDecoder::queued() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size() - next_;
}

void CellDecoder::hold(bool held)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        held_ = held;
    }
    wake_.notify_all();
}

void CellDecoder::run()
{
    TaskPool pool(threads_);
    std::vector<CellRequest> batch;
    std::vector<DecodedCell> decoded;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || (!held_ && next_ < queue_.size()); });
            if (stopping_) return;
            const std::size_t count = std::min(queue_.size() - next_, kCellsPerThread * threads_);
            batch.assign(std::make_move_iterator(queue_.begin() + static_cast<std::ptrdiff_t>(next_)),
                         std::make_move_iterator(queue_.begin() + static_cast<std::ptrdiff_t>(next_ + count)));
            next_ += count;
            for (const CellRequest& cell : batch)
                busy_.insert(keyOf(cell));
        }
        decoded.assign(batch.size(), DecodedCell());
        pool.run(static_cast<int>(batch.size()), [&](int index) {
            DecodedCell& cell = decoded[static_cast<std::size_t>(index)];
            cell.request = std::move(batch[static_cast<std::size_t>(index)]);
            try {
                cell.picture = cell.request.jpeg ? DecodeOverviewTile(*cell.request.jpeg)
                                                 : DecodeCellPicture(cell.request.path, kTileSize >> cell.request.level,
                                                                     1 << cell.request.level);
            } catch (const std::exception&) {
                // A file that is no picture (cut short, a placeholder, a
                // bomb) or that went away, and out of memory alike: the cell
                // shows as a missing tile.
                cell.undecodable = true;
            }
        });
        bool notice = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (DecodedCell& cell : decoded)
                waiting_.push_back(std::move(cell));
            notice = !noticeOpen_;
            noticeOpen_ = true;
        }
        if (notice) notify_();
    }
}

} // namespace tessaro
