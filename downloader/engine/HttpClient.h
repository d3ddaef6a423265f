#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tessaro {

class CancelToken;

// Kept-alive HTTP connections with a set of request headers: each transfer
// takes a client from the pool and gives it back at its end, so the next one
// reuses its connection instead of setting up a new one. Thread-safe; a
// download job and its workers share one.
class ConnectionPool {
public:
    // `userAgent` empty: kDefaultUserAgent. `referer` empty: no Referer.
    // `proxy` empty: the proxy the environment names, if any.
    explicit ConnectionPool(const std::string& userAgent = std::string(), const std::string& referer = std::string(),
                            const std::string& proxy = std::string());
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

    const std::string& userAgent() const { return userAgent_; }
    const std::string& proxy() const { return proxy_; }

    struct Idle;

private:
    std::unique_ptr<Idle> idle_;
    std::string userAgent_;
    std::string proxy_;
};

// How a request ended before its answer could be looked at.
enum class Transfer {
    Answered,        // a whole answer arrived; see its status
    ConnectionError, // refused, reset, closed without an answer
    TimedOut,        // no connection within 10 s, a stall, or past the deadline
    TooLarge,        // the body passed the limit
    Cancelled,       // a Stop
    OtherError,      // anything else (a bad address, too many redirects ...)
};

// The largest body a tile service may send: 26 workers must not take
// gigabytes between them.
std::size_t MostTileBytes();

struct HttpAnswer {
    Transfer transfer = Transfer::OtherError;
    std::string error;      // the HTTP library's words for a failed transfer
    std::string statusLine; // of the last answer, as received, without its line end
    long status = 0;
    double retryAfter = -1; // seconds; -1 when the answer gave none
    std::string contentType;
    std::string etag;
    std::string body;
    std::size_t limit = MostTileBytes(); // the largest body taken
};

// What ends a transfer early: a job's token, whose cancel() reaches the
// transfer at once, or a flag looked at every 100 ms.
struct HttpCancel {
    const CancelToken* token = nullptr;
    const std::atomic<bool>* flag = nullptr;
    bool cancelled() const;
};

// GETs the URL into `answer` with a client of the pool, following
// redirects; `moreHeaders` go with the pool's own. `deadline` bounds the
// whole transfer, redirects included: a service that trickles its answer or
// never sends one frees the caller after it. Blocks the caller; any thread.
void HttpGet(ConnectionPool& pool, const std::string& url, const std::vector<std::string>& moreHeaders,
             const HttpCancel& cancel, std::chrono::milliseconds deadline, HttpAnswer& answer);

// A failure worth another attempt: a refused or reset connection, a
// time-out, HTTP 429, 500, 502, 503, 504.
bool IsTransient(const HttpAnswer& answer);

// The reason a transfer brought no answer to look at, in words ("time-out",
// "too large", "stopped", "connection error: ..."), or the status line.
std::string FailureOf(const HttpAnswer& answer);

// An HTTP date (RFC 9110's IMF-fixdate) in English whatever the locale.
std::string HttpDate(std::time_t time);

// The wait before attempt `attempt` + 1 (attempt 0 is the first request):
// 1 s, 2 s, 4 s ... each stretched or shrunk by up to 20 % (`jitter` from -1
// to 1); a Retry-After of the service is a minimum that jitter only
// lengthens. Negative `retryAfterSeconds`: none was given.
std::chrono::milliseconds RetryDelay(int attempt, double jitter, double retryAfterSeconds);

// From -1 to 1, different on every thread.
double RetryJitter();

// The seconds a Retry-After header value asks for: a whole number of seconds
// or an HTTP date, at most 120; -1 when the value is neither.
double RetryAfterSeconds(const std::string& value);

} // namespace tessaro
