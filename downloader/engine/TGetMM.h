#pragma once

#include "DownloadWindow.h"
#include "WorkerSignal.h"

#include <atomic>
#include <memory>
#include <string>

namespace tessaro {

// Kept-alive HTTP connections for the workers of one download job. Each
// worker takes a client from the pool at its start and gives it back at its
// end, so the next worker reuses its connection instead of setting up a new
// one. Thread-safe; the workers and the job share it.
class ConnectionPool {
public:
    ConnectionPool();
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // An HTTP client with its kept-alive connection; defined where the HTTP
    // library is used.
    struct Client;

    // A client of its own for the caller until it gives it back. Throws
    // std::runtime_error when no client can be made.
    Client* take();
    void giveBack(Client* client) noexcept;

private:
    struct Idle;
    std::unique_ptr<Idle> idle_;
};

// Set once to cancel every transfer of the workers that hold it.
using CancelToken = std::shared_ptr<std::atomic<bool>>;

// What a worker holds of the job that started it. The window must outlive
// the worker; the rest is shared, so a worker may outlive the job.
struct WorkerLink {
    DownloadWindow& window;
    std::shared_ptr<ConnectionPool> connections;
    CancelToken cancelled;
    std::shared_ptr<WorkerSignal> signal;
};

// A download worker: fetches one tile on a thread of its own, stores it in
// the tile store when it is a complete JPEG stream, and reports the outcome
// as a line in the window's log. It never touches the window itself: each
// line and each update of the downloaded count field is handed to the
// window's thread, and the worker waits until it has been applied. Its last
// act is to take itself off the active worker count.
class TGetMM {
public:
    // Creates a worker and runs it at once on a new, detached thread. The
    // caller has already added 1 to the active worker count; if no thread can
    // be made, this throws std::system_error and the caller takes it off.
    static void Start(std::string tileUrl, std::string tileFilePath, std::string latitudeText,
                      std::string longitudeText, WorkerLink link);

    // The body of the thread.
    void Execute();

private:
    TGetMM(std::string tileUrl, std::string tileFilePath, std::string latitudeText, std::string longitudeText,
           WorkerLink link);

    void fetchAndStore();
    void handToWindow(const std::function<void()>& apply);

    const std::string tileUrl_;
    const std::string tileFilePath_;
    const std::string latitudeText_;
    const std::string longitudeText_;
    WorkerLink link_;
};

// True when a body is worth storing as a tile: it begins with FF D8, ends
// with FF D9, and its header holds a frame (a start-of-frame marker with a
// picture size). The four bytes FF D8 FF D9 that some services send in place
// of a tile are no tile.
bool IsStorableTile(const std::string& body);

// Writes a tile so that its file name never names a partial stream: the
// bytes go to a new temporary file in the same folder, which is then renamed
// over the tile's name. False, with nothing left behind, on any failure.
bool StoreTileFile(const std::string& path, const std::string& bytes);

} // namespace tessaro
