#pragma once

#include "TileCache.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace tessaro {

// A picture a zoomed-out view needs decoded: a tile file at 1/2^level of its
// size, as the state of the file that `stamp` names; or, when `jpeg` is set,
// the overview tile of `level` at (column, row) from that JPEG (`path` "").
struct CellRequest {
    int level = 0;
    std::string path;
    TileCache::FileStamp stamp;
    std::shared_ptr<const std::string> jpeg;
    int column = 0;
    int row = 0;
};

// What became of a request: its picture (size x size, the cell's, or the
// overview tile's 256 x 256), or `undecodable` when it is no picture.
struct DecodedCell {
    CellRequest request;
    BgrImage picture;
    bool undecodable = false;
};

// Decodes the cells of a zoomed-out view (or the overview tiles of a smaller
// scale) on every core, away from the window's thread, so that a view of a
// few thousand cells never holds the window up. Each painting hands in the cells it still lacks, which replace
// those asked for before and not yet begun: a view panned or zoomed away
// leaves no queue behind. The decoded cells wait in one batch until taken.
//
// Threads: construct, request(), take(), hold() and destroy on one thread
// (the window's). `notify` runs on the decoder's thread whenever decoded
// cells wait to be taken and the last notice has been answered by take(): it
// must be quick and thread-safe (posting an event is).
class CellDecoder {
public:
    // threads: 0 means one per core.
    explicit CellDecoder(std::function<void()> notify, unsigned threads = 0);
    // Lets the cells in hand be finished, then joins the threads.
    ~CellDecoder();
    CellDecoder(const CellDecoder&) = delete;
    CellDecoder& operator=(const CellDecoder&) = delete;

    // Replaces the cells not yet begun with `cells`, in the order given;
    // those being decoded or waiting to be taken are not asked for twice.
    void request(std::vector<CellRequest> cells);
    std::vector<DecodedCell> take();
    // Cells asked for and not yet begun.
    std::size_t queued() const;

    // While held, no cell is begun (for tests: a view whose decoding has not
    // come yet).
    void hold(bool held);

private:
    void run();
    static std::string keyOf(const CellRequest& cell);

    const std::function<void()> notify_;
    const unsigned threads_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<CellRequest> queue_;
    std::size_t next_ = 0; // the first cell of queue_ not yet begun
    // Cells begun and not yet taken.
    std::unordered_set<std::string> busy_;
    std::vector<DecodedCell> waiting_;
    bool noticeOpen_ = false;
    bool held_ = false;
    bool stopping_ = false;

    std::thread thread_;
};

} // namespace tessaro
