#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tessaro::test {

// How the local tile service should behave; see tools/tileserver.
struct TileServerOptions {
    int latencyMs = 0;      // added to every tile request
    int connectDelayMs = 0; // added once per new connection
    std::string fault;      // "" or a fault mode such as "404", "html", "hang", "flaky", "throttle", "reset"
    int redirects = -1;     // length of the "redirect" chain; -1 leaves the service's default
};

// What the service has counted since it started.
struct TileServerStats {
    long requests = 0;                      // tile requests, redirect hops included
    long open = 0;                          // tile requests being answered now
    long maxOpen = 0;                       // most tile requests answered at once
    long connections = 0;                   // connections accepted, /stats queries included
    std::map<std::string, long> subdomains; // tile requests under each "/<sub>/" prefix
};

// One line of the service's /requests: a tile request, in arrival order.
struct RequestRecord {
    long ms = 0;        // since the service started
    int status = 0;     // the status sent; 0 when none was (reset, hang, still being answered)
    std::string target; // path and query as asked
};

// An answer read until the service closed the connection.
struct HttpReply {
    int status = 0;         // 0 when the connection ended without a status line
    std::string statusLine; // "HTTP/1.1 200 OK"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name, whatever its case; "" when there is none.
    std::string header(const std::string& name) const;
};

// Runs build/bin/tileserver on a free loopback port for the life of the
// object and kills it on destruction. Throws std::runtime_error when the
// service does not come up.
class TileServerProcess {
public:
    explicit TileServerProcess(const TileServerOptions& options = {});
    // With the tiles "Z/X/Y" of `changed` changed since the others were made
    // (other bytes, a newer Last-Modified).
    TileServerProcess(const TileServerOptions& options, const std::vector<std::string>& changed);
    ~TileServerProcess();
    TileServerProcess(const TileServerProcess&) = delete;
    TileServerProcess& operator=(const TileServerProcess&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>", the form of the `tilehost` setting.
    std::string host() const;

    // Asks the service over loopback; throws std::runtime_error on failure.
    TileServerStats stats() const;
    std::vector<RequestRecord> requests() const;

    // One GET on a connection of its own ("Connection: close"). A connection
    // reset or closed before a status line is an answer of status 0, not an
    // error; throws std::runtime_error when the service cannot be reached or
    // sends nothing back for a minute.
    HttpReply get(const std::string& pathAndQuery) const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
    int lifeline_ = -1; // write end of the service's standard input
};

// A GET sent on a connection of its own whose answer is never read, for as
// long as the object lives: a request the service holds open (the "hang"
// fault, latency) stays open until then. Throws std::runtime_error when the
// request cannot be sent.
class PendingRequest {
public:
    PendingRequest(int port, const std::string& pathAndQuery);
    ~PendingRequest();
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

private:
    int fd_ = -1;
};

// A loopback port that nothing listens on: one the system has just handed
// out and taken back.
int ClosedLoopbackPort();

// The environment variables through which libcurl would send requests to a
// proxy; tests that talk to the local service over loopback clear them.
inline constexpr const char* kProxyVariables[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                                  "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};
void ClearProxyEnvironment();

} // namespace tessaro::test
