#include "LoopbackTileServer.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tessaro::test {

struct LoopbackTileServer::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    TileMaker makeTile;
    mutable std::mutex mutex;
    std::vector<std::string> keys;
};

LoopbackTileServer::LoopbackTileServer(TileMaker makeTile) : state_(std::make_unique<State>())
{
    state_->makeTile = std::move(makeTile);
    // The handler captures the State pointer rather than this; State lives until after the
    // destructor has joined the server thread.
    State* state = state_.get();
    state->server.Get("/kh", [state](const httplib::Request& request, httplib::Response& response) {
        const std::string key = request.get_param_value("t");
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            // The key is recorded under the lock, but makeTile runs after the lock is released, so
            // a slow tile never blocks requestedKeys() or wasRequested().
            state->keys.push_back(key);
        }
        response.set_header("Cache-Control", "no-store");
        response.set_content(state->makeTile(key), "image/jpeg");
    });
    // One request per connection: a kept-alive connection would hold stop()
    // until its idle time-out.
    state->server.set_keep_alive_max_count(1);
    // A non-positive port means the bind failed; the next line throws before any thread exists, so
    // the destructor never runs for a server that was never started.
    state->port = state->server.bind_to_any_port("127.0.0.1");
    if (state->port <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    state->thread = std::thread([state] { state->server.listen_after_bind(); });
}

LoopbackTileServer::~LoopbackTileServer()
{
    // stop() does nothing before the loop runs, and the join would then wait
    // for good.
    while (!state_->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state_->server.stop();
    if (state_->thread.joinable()) state_->thread.join();
}

std::string LoopbackTileServer::host() const
{
    return "http://127.0.0.1:" + std::to_string(state_->port);
}

std::vector<std::string> LoopbackTileServer::requestedKeys() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->keys;
}

bool LoopbackTileServer::wasRequested(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return std::find(state_->keys.begin(), state_->keys.end(), key) != state_->keys.end();
}

} // namespace tessaro::test
