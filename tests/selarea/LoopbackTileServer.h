#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessaro::test {

// A tile service on 127.0.0.1 and a free port, in a thread of its own:
// GET /kh?v=14&t=<key> answers with makeTile(key) as image/jpeg, never
// cached, and records the key. Stops when the object goes.
class LoopbackTileServer {
public:
    using TileMaker = std::function<std::string(const std::string& key)>;

    explicit LoopbackTileServer(TileMaker makeTile);
    ~LoopbackTileServer();
    LoopbackTileServer(const LoopbackTileServer&) = delete;
    LoopbackTileServer& operator=(const LoopbackTileServer&) = delete;

    // "http://127.0.0.1:<port>", the value for the `tilehost` setting.
    std::string host() const;

    // Every key asked for so far, in order; any thread.
    std::vector<std::string> requestedKeys() const;
    bool wasRequested(const std::string& key) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tessaro::test
