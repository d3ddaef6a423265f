#include "HttpClient.h"

#include "CancelToken.h"
#include "DocumentFetch.h"
#include "TileSource.h"

#include "TileSize.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <stdexcept>
#include <vector>

namespace tessaro {

namespace {

constexpr char kAcceptHeader[] = "Accept: text/html, */*";
constexpr long kMaxRedirects = 15;
// A read that gets no byte for ten minutes ends the transfer (within the
// whole-request deadline, which is at most that long).
constexpr long kStallSeconds = 600;
// A service that does not take the connection within this is tried again.
constexpr long kConnectSeconds = 10;
// A service that sends huge bodies must not make 26 workers take gigabytes
// between them.
// Clients kept for reuse; a job runs at most 26 workers at once.
constexpr std::size_t kMaxIdleClients = 32;
// A service's Retry-After is believed up to this.
constexpr double kLongestRetryAfter = 120;

} // namespace

std::size_t MostTileBytes()
{
    return kMaxTileFileBytes;
}

bool HttpCancel::cancelled() const
{
    return (token && token->cancelled()) || (flag && flag->load());
}

struct ConnectionPool::Client {
    CURL* easy = nullptr;
    // The transfer runs in a multi handle of its own, whose wake-up a cancel
    // reaches at once; the connections stay in its cache between transfers.
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr; // the pool's, not owned
};

namespace {

void Destroy(ConnectionPool::Client* client)
{
    if (client->multi) curl_multi_cleanup(client->multi);
    if (client->easy) curl_easy_cleanup(client->easy);
    delete client;
}

} // namespace

struct ConnectionPool::Idle {
    std::mutex mutex;
    std::vector<Client*> clients;
    curl_slist* headers = nullptr; // read-only once made, shared by every client
};

ConnectionPool::ConnectionPool(const std::string& userAgent, const std::string& referer, const std::string& proxy)
    : idle_(std::make_unique<Idle>()), userAgent_(userAgent.empty() ? std::string(kDefaultUserAgent) : userAgent),
      proxy_(proxy)
{
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("Cannot initialise libcurl");
    idle_->headers = curl_slist_append(nullptr, kAcceptHeader);
    if (idle_->headers && !referer.empty()) {
        curl_slist* more = curl_slist_append(idle_->headers, ("Referer: " + referer).c_str());
        if (!more) curl_slist_free_all(idle_->headers);
        idle_->headers = more;
    }
    if (!idle_->headers) {
        curl_global_cleanup();
        throw std::bad_alloc();
    }
}

ConnectionPool::~ConnectionPool()
{
    for (Client* client : idle_->clients)
        Destroy(client);
    curl_slist_free_all(idle_->headers);
    curl_global_cleanup();
}

ConnectionPool::Client* ConnectionPool::take()
{
    {
        std::lock_guard<std::mutex> lock(idle_->mutex);
        if (!idle_->clients.empty()) {
            Client* client = idle_->clients.back();
            idle_->clients.pop_back();
            return client;
        }
    }
    auto* client = new Client;
    client->easy = curl_easy_init();
    client->multi = curl_multi_init();
    if (!client->easy || !client->multi) {
        Destroy(client);
        throw std::runtime_error("Cannot create an HTTP client");
    }
    client->headers = idle_->headers;
    return client;
}

void ConnectionPool::giveBack(Client* client) noexcept
{
    if (!client) return;
    // Reset keeps the handle's live connections, which is the point of the pool.
    curl_easy_reset(client->easy);
    {
        std::lock_guard<std::mutex> lock(idle_->mutex);
        if (idle_->clients.size() < kMaxIdleClients) {
            try {
                idle_->clients.push_back(client);
                return;
            } catch (...) {
            }
        }
    }
    Destroy(client);
}

namespace {

// A client taken from the pool for one transfer and given back on every way out.
class Lease {
public:
    explicit Lease(ConnectionPool& pool) : pool_(pool), client_(pool.take()) {}
    ~Lease() { pool_.giveBack(client_); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    CURL* easy() const { return client_->easy; }
    CURLM* multi() const { return client_->multi; }
    curl_slist* headers() const { return client_->headers; }

private:
    ConnectionPool& pool_;
    ConnectionPool::Client* client_;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* answer = static_cast<HttpAnswer*>(user);
    const std::size_t bytes = size * count;
    if (answer->body.size() + bytes > answer->limit) return 0; // ends the transfer with an error
    answer->body.append(data, bytes);
    return bytes;
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    for (std::size_t i = 0; prefix[i]; ++i)
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

std::size_t OnHeaderLine(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* answer = static_cast<HttpAnswer*>(user);
    const std::size_t bytes = size * count;
    std::string line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0) {
        // A redirect brings a new answer: only the last one's status counts.
        answer->statusLine = line;
        answer->retryAfter = -1;
        answer->contentType.clear();
        answer->etag.clear();
        answer->body.clear();
    } else if (StartsWithNoCase(line, "retry-after:")) {
        answer->retryAfter = RetryAfterSeconds(line.substr(std::strlen("retry-after:")));
    } else if (StartsWithNoCase(line, "content-type:")) {
        answer->contentType = line.substr(std::strlen("content-type:"));
    } else if (StartsWithNoCase(line, "etag:")) {
        const std::size_t first = line.find_first_not_of(" \t", std::strlen("etag:"));
        answer->etag = first == std::string::npos ? std::string() : line.substr(first);
        while (!answer->etag.empty() && (answer->etag.back() == ' ' || answer->etag.back() == '\t'))
            answer->etag.pop_back();
    }
    return bytes;
}

Transfer TransferOf(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return Transfer::Answered;
    case CURLE_COULDNT_CONNECT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return Transfer::ConnectionError;
    case CURLE_OPERATION_TIMEDOUT:
        return Transfer::TimedOut;
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_WRITE_ERROR:
        return Transfer::TooLarge;
    case CURLE_ABORTED_BY_CALLBACK:
        return Transfer::Cancelled;
    default:
        return Transfer::OtherError;
    }
}

// Runs the easy handle's transfer in the multi handle until it ends or the
// caller cancels it: the cancel wakes the poll at once.
CURLcode Perform(CURL* easy, CURLM* multi, const HttpCancel& cancel)
{
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
    unsigned long listening = 0;
    if (cancel.token) listening = cancel.token->listen([multi] { curl_multi_wakeup(multi); });
    // A flag is looked at this often; a token wakes the poll itself.
    const int pollMs = cancel.token ? 1000 : 100;
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        bool done = false;
        while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE || message->easy_handle != easy) continue;
            result = message->data.result;
            done = true;
        }
        if (done) break;
        if (cancel.cancelled()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, pollMs, nullptr);
    }
    if (cancel.token) cancel.token->forget(listening);
    curl_multi_remove_handle(multi, easy);
    return result;
}

// GETs the URL into `answer` with the leased client.
void Get(const Lease& lease, const std::string& url, curl_slist* headers, const ConnectionPool& pool,
         const HttpCancel& cancel, std::chrono::milliseconds deadline, HttpAnswer& answer)
{
    CURL* easy = lease.easy();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline.count()));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, pool.userAgent().c_str());
    // Unset, libcurl reads http_proxy, https_proxy and no_proxy itself.
    if (!pool.proxy().empty()) curl_easy_setopt(easy, CURLOPT_PROXY, pool.proxy().c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L); // many threads: no SIGALRM-based time-outs
    // Refused at once when the service announces the size; OnBody stops the
    // rest.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(answer.limit));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeaderLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &answer);

    const CURLcode code = Perform(easy, lease.multi(), cancel);
    answer.transfer = TransferOf(code);
    if (code != CURLE_OK) {
        answer.error = curl_easy_strerror(code);
        return;
    }
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
}

// The request headers of one transfer: the pool's, and the conditions of a
// refresh. Owns the list it makes.
class RequestHeaders {
public:
    RequestHeaders(curl_slist* shared, const std::vector<std::string>& more)
    {
        if (more.empty()) {
            list_ = shared;
            return;
        }
        for (const curl_slist* line = shared; line; line = line->next)
            append(line->data);
        for (const std::string& line : more)
            append(line.c_str());
    }
    ~RequestHeaders()
    {
        if (owned_) curl_slist_free_all(owned_);
    }
    RequestHeaders(const RequestHeaders&) = delete;
    RequestHeaders& operator=(const RequestHeaders&) = delete;
    curl_slist* list() const { return list_; }

private:
    void append(const char* line)
    {
        curl_slist* longer = curl_slist_append(owned_, line);
        if (!longer) throw std::bad_alloc();
        owned_ = list_ = longer;
    }
    curl_slist* owned_ = nullptr;
    curl_slist* list_ = nullptr;
};

} // namespace

double RetryJitter()
{
    thread_local std::mt19937 generator(std::random_device{}());
    return std::uniform_real_distribution<double>(-1.0, 1.0)(generator);
}

void HttpGet(ConnectionPool& pool, const std::string& url, const std::vector<std::string>& moreHeaders,
             const HttpCancel& cancel, std::chrono::milliseconds deadline, HttpAnswer& answer)
{
    Lease lease(pool);
    const RequestHeaders headers(lease.headers(), moreHeaders);
    Get(lease, url, headers.list(), pool, cancel, deadline, answer);
}

bool IsTransient(const HttpAnswer& answer)
{
    switch (answer.transfer) {
    case Transfer::ConnectionError:
    case Transfer::TimedOut:
        return true;
    case Transfer::Answered:
        return answer.status == 429 || answer.status == 500 || answer.status == 502 || answer.status == 503 ||
               answer.status == 504;
    default:
        return false;
    }
}

// The reason a tile was not stored, as the .failed file gives it, for an
// answer that brought no tile at the transfer's level.
std::string FailureOf(const HttpAnswer& answer)
{
    switch (answer.transfer) {
    case Transfer::Answered:
        return answer.statusLine;
    case Transfer::TimedOut:
        return "time-out";
    case Transfer::TooLarge:
        return "too large";
    case Transfer::Cancelled:
        return "stopped";
    default:
        return "connection error: " + answer.error;
    }
}

// An HTTP date (RFC 9110's IMF-fixdate) in English whatever the locale.
std::string HttpDate(std::time_t time)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday], utc.tm_mday,
                  kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::chrono::milliseconds RetryDelay(int attempt, double jitter, double retryAfterSeconds)
{
    const double backOff = std::ldexp(1.0, std::clamp(attempt, 0, 16)) * (1.0 + 0.2 * jitter);
    double seconds = backOff;
    if (retryAfterSeconds >= 0) seconds = std::max(seconds, retryAfterSeconds * (1.0 + 0.2 * std::abs(jitter)));
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000.0)));
}

double RetryAfterSeconds(const std::string& value)
{
    std::size_t first = value.find_first_not_of(" \t");
    if (first == std::string::npos) return -1;
    const std::string text = value.substr(first, value.find_last_not_of(" \t") - first + 1);
    double seconds = -1;
    if (text.find_first_not_of("0123456789") == std::string::npos) {
        seconds = text.size() > 6 ? kLongestRetryAfter : std::stod(text);
    } else {
        const std::time_t when = curl_getdate(text.c_str(), nullptr);
        if (when < 0) return -1;
        seconds = std::max(0.0, std::difftime(when, std::time(nullptr)));
    }
    return std::min(seconds, kLongestRetryAfter);
}

FetchedDocument FetchDocument(const std::string& url, std::size_t maxBytes, long seconds)
{
    FetchedDocument fetched;
    try {
        ConnectionPool pool;
        HttpAnswer answer;
        answer.limit = maxBytes;
        HttpGet(pool, url, {}, HttpCancel{}, std::chrono::seconds(seconds), answer);
        fetched.failure = answer.transfer == Transfer::Answered && (answer.status < 200 || answer.status > 299)
                              ? answer.statusLine
                              : (answer.transfer == Transfer::Answered ? std::string() : FailureOf(answer));
        if (fetched.failure.empty()) fetched.body = std::move(answer.body);
    } catch (const std::exception& failure) {
        fetched.failure = failure.what();
    }
    return fetched;
}

} // namespace tessaro
