#pragma once

#include <string>
#include <sys/types.h>

namespace tessaro::test {

// How the local tile service should behave; see tools/tileserver.
struct TileServerOptions {
    int latencyMs = 0;      // added to every tile request
    int connectDelayMs = 0; // added once per new connection
    std::string fault;      // "" or a fault mode such as "404", "html", "hang"
    int redirects = -1;     // length of the "redirect" chain; -1 leaves the service's default
};

// What the service has counted since it started.
struct TileServerStats {
    long requests = 0;    // tile requests, redirect hops included
    long open = 0;        // tile requests being answered now
    long maxOpen = 0;     // most tile requests answered at once
    long connections = 0; // connections accepted, /stats queries included
};

// Runs build/bin/tileserver on a free loopback port for the life of the
// object and kills it on destruction. Throws std::runtime_error when the
// service does not come up.
class TileServerProcess {
public:
    explicit TileServerProcess(const TileServerOptions& options = {});
    ~TileServerProcess();
    TileServerProcess(const TileServerProcess&) = delete;
    TileServerProcess& operator=(const TileServerProcess&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>", the form of the `tilehost` setting.
    std::string host() const;

    // Asks the service over loopback; throws std::runtime_error on failure.
    TileServerStats stats() const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
    int lifeline_ = -1; // write end of the service's standard input
};

} // namespace tessaro::test
