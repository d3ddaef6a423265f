#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessaro::test {

// A bare loopback listener that records every byte each connection sends,
// exactly as it came, and answers each request head with an empty 404 and
// "Connection: close". What a client puts on the wire is seen here unparsed,
// so a line break smuggled into a header shows as an extra header or an
// extra request line. Runs on a thread of its own for the life of the object.
class RawListener {
public:
    RawListener();
    ~RawListener();
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    // "http://127.0.0.1:<port>"
    std::string host() const;

    // Everything received so far, one string per connection.
    std::vector<std::string> received() const;
    // Lines of what was received that look like a request line
    // ("<METHOD> <target> HTTP/1.x").
    std::vector<std::string> requestLines() const;
    // Names of the header lines (lower case) of every request head, the
    // request lines aside.
    std::vector<std::string> headerNames() const;

private:
    void serve();

    int socket_ = -1;
    int port_ = 0;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
    std::thread thread_;
};

} // namespace tessaro::test
