#include "TGetMM.h"

#include "DocumentFetch.h"
#include "ServiceException.h"
#include "TileProbe.h"

#include "Conversions.h"
#include "DownloadState.h"
#include "FileIo.h"
#include "TileFormat.h"
#include "TileSize.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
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
constexpr std::size_t kMaxBodyBytes = kMaxTileFileBytes;
// Clients kept for reuse; a job runs at most 26 workers at once.
constexpr std::size_t kMaxIdleClients = 32;
// A service's Retry-After is believed up to this.
constexpr double kLongestRetryAfter = 120;

constexpr char kNotFoundStatusLine[] = "HTTP/1.1 404 Not Found";

} // namespace

// --- Connection pool ----------------------------------------------------------

struct ConnectionPool::Client {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr; // the pool's, not owned
};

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
    for (Client* client : idle_->clients) {
        curl_easy_cleanup(client->easy);
        delete client;
    }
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
    auto client = std::make_unique<Client>();
    client->easy = curl_easy_init();
    if (!client->easy) throw std::runtime_error("Cannot create an HTTP client");
    client->headers = idle_->headers;
    return client.release();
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
    curl_easy_cleanup(client->easy);
    delete client;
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
    curl_slist* headers() const { return client_->headers; }

private:
    ConnectionPool& pool_;
    ConnectionPool::Client* client_;
};

// How a request ended before its answer could be looked at.
enum class Transfer {
    Answered,        // a whole answer arrived; see its status
    ConnectionError, // refused, reset, closed without an answer
    TimedOut,        // no connection within kConnectSeconds, a stall, or past the deadline
    TooLarge,        // the body passed kMaxBodyBytes
    Cancelled,       // a Stop
    OtherError,      // anything else (a bad address, too many redirects ...)
};

struct Answer {
    Transfer transfer = Transfer::OtherError;
    std::string error;      // the HTTP library's words for a failed transfer
    std::string statusLine; // of the last answer, as received, without its line end
    long status = 0;
    double retryAfter = -1; // seconds; -1 when the answer gave none
    std::string contentType;
    std::string etag;
    std::string body;
    std::size_t limit = kMaxBodyBytes; // the largest body taken
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* answer = static_cast<Answer*>(user);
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
    auto* answer = static_cast<Answer*>(user);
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

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return (*static_cast<const std::function<bool()>*>(user))() ? 1 : 0;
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

// GETs the URL into `answer`. `totalSeconds` bounds the whole transfer,
// redirects included: a service that trickles its answer or never sends one
// frees the worker after it.
void Get(CURL* easy, const std::string& url, curl_slist* headers, const ConnectionPool& pool,
         const std::function<bool()>& cancelled, long totalSeconds, Answer& answer)
{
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
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, totalSeconds);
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
    // Called at least once a second even while nothing arrives, so a Stop
    // ends a transfer that waits on a silent service within about a second.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, const_cast<std::function<bool()>*>(&cancelled));

    const CURLcode code = curl_easy_perform(easy);
    answer.transfer = TransferOf(code);
    if (code != CURLE_OK) {
        answer.error = curl_easy_strerror(code);
        return;
    }
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
}

bool IsTransient(const Answer& answer)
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
std::string FailureOf(const Answer& answer)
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

// A tile whose file is there is not fetched again. A folder of that name is
// no tile: the fetch goes ahead and its write fails.
bool TileFilePresent(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool IsBanPage(const std::string& body)
{
    return body.size() >= 2 && body[0] == '<' && body[1] == 'h';
}

// Why an answer brings no tile to store, in the words of the .failed list;
// empty when its body is a tile.
std::string RefusalOf(const Answer& answer)
{
    if (answer.transfer != Transfer::Answered) return FailureOf(answer);
    if (answer.status < 200 || answer.status > 299) return answer.statusLine;
    if (IsBanPage(answer.body)) return "html page instead of a tile";
    // A WMS refuses a request with a document and status 200: its words say why.
    const std::string exception = ServiceExceptionText(answer.body);
    if (!exception.empty()) return exception;
    if (!IsStorableTile(answer.body)) {
        const std::string picture = NotAJpeg(answer.body, answer.contentType);
        return picture.empty() ? "corrupted" : picture;
    }
    return std::string();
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

// The time of a tile file in whole seconds when it is older than `days`
// days; -1 when it is younger or its time cannot be read.
long long TimeIfOlderThan(const std::string& path, int days)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    const std::time_t now = std::time(nullptr);
    return now - info.st_mtime > static_cast<std::time_t>(days) * 86400 ? static_cast<long long>(info.st_mtime) : -1;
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

// From -1 to 1, different on every thread.
double Jitter()
{
    thread_local std::mt19937 generator(std::random_device{}());
    return std::uniform_real_distribution<double>(-1.0, 1.0)(generator);
}

} // namespace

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

namespace {

constexpr unsigned long kTileSide = kTileSize;

unsigned long BigEndian32(const std::string& bytes, std::size_t at)
{
    unsigned long value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

unsigned long LittleEndian(const std::string& bytes, std::size_t at, std::size_t count)
{
    unsigned long value = 0;
    for (std::size_t i = count; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The signature, a header chunk of 256 x 256, picture data, and the end
// chunk as the body's last bytes: every chunk is there, as far as their
// lengths tell.
bool IsWholePngTile(const std::string& body)
{
    if (body.size() < 8 + 25 || body.compare(12, 4, "IHDR") != 0 || BigEndian32(body, 8) != 13 ||
        BigEndian32(body, 16) != kTileSide || BigEndian32(body, 20) != kTileSide)
        return false;
    bool data = false;
    for (std::size_t at = 8; at + 12 <= body.size();) {
        const unsigned long length = BigEndian32(body, at);
        if (length > body.size() - at - 12) return false;
        const std::string type = body.substr(at + 4, 4);
        at += 12 + length;
        if (type == "IDAT") data = true;
        if (type == "IEND") return data && at == body.size();
    }
    return false;
}

// The RIFF container's length is the body's, and its first chunk (lossy,
// lossless or extended) gives a picture of 256 x 256.
bool IsWholeWebpTile(const std::string& body)
{
    if (body.size() < 30 || LittleEndian(body, 4, 4) + 8 != body.size()) return false;
    const std::string chunk = body.substr(12, 4);
    unsigned long width = 0, height = 0;
    if (chunk == "VP8 " && body.compare(23, 3, "\x9D\x01\x2A") == 0) {
        width = LittleEndian(body, 26, 2) & 0x3FFF;
        height = LittleEndian(body, 28, 2) & 0x3FFF;
    } else if (chunk == "VP8L" && static_cast<unsigned char>(body[20]) == 0x2F) {
        const unsigned long bits = LittleEndian(body, 21, 4);
        width = (bits & 0x3FFF) + 1;
        height = (bits >> 14 & 0x3FFF) + 1;
    } else if (chunk == "VP8X") {
        width = LittleEndian(body, 24, 3) + 1;
        height = LittleEndian(body, 27, 3) + 1;
    }
    return width == kTileSide && height == kTileSide;
}

} // namespace

bool IsStorableTile(const std::string& body)
{
    switch (TileFormatOf(body)) {
    case TileFormat::Png:
        return IsWholePngTile(body);
    case TileFormat::Webp:
        return IsWholeWebpTile(body);
    default:
        break;
    }
    const auto byte = [&body](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(body[at])); };
    if (body.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8 || byte(body.size() - 2) != 0xFF ||
        byte(body.size() - 1) != 0xD9)
        return false;
    // Walk the marker segments up to the frame header; the scan (FF DA) or
    // anything that is not a marker before it means there is no picture.
    std::size_t at = 2;
    while (at + 4 <= body.size()) {
        if (byte(at) != 0xFF) return false;
        const unsigned marker = byte(at + 1);
        if (marker == 0xFF) { // fill byte before a marker
            ++at;
            continue;
        }
        const std::size_t length = byte(at + 2) * 256u + byte(at + 3);
        if (length < 2 || at + 2 + length > body.size()) return false;
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            // Precision, height, width, component count, 3 bytes a component.
            if (length < 8) return false;
            const unsigned height = byte(at + 5) * 256u + byte(at + 6);
            const unsigned width = byte(at + 7) * 256u + byte(at + 8);
            const unsigned components = byte(at + 9);
            return width > 0 && height > 0 && components > 0 && length >= 8 + 3 * components;
        }
        if (marker == 0xDA || marker == 0xD9) return false;
        at += 2 + length;
    }
    return false;
}

bool StoreTileFile(const std::string& path, const std::string& bytes, int* error)
{
    int failure = 0;
    {
        TemporaryFile file(path);
        // Not flushed: a lost tile is fetched again by the next run, and a
        // sync per tile would slow a job of thousands of tiles to the disk's
        // pace.
        if (!file.valid() || !WriteAll(file.fd(), bytes.data(), bytes.size()) || !file.commit(false))
            failure = errno != 0 ? errno : EIO;
        // Taken before the temporary file's removal, which may set errno.
    }
    if (error) *error = failure;
    return failure == 0;
}

std::string NotAJpeg(const std::string& body, const std::string& contentType)
{
    // The first bytes of the kinds of picture that services answer with.
    struct Signature {
        std::string bytes;
        std::size_t offset;
        const char* type;
    };
    static const Signature kPictures[] = {
        {"\x89PNG\r\n\x1A\n", 0, "image/png"},
        {"GIF87a", 0, "image/gif"},
        {"GIF89a", 0, "image/gif"},
        {"WEBP", 8, "image/webp"},
        {std::string("II*\0", 4), 0, "image/tiff"},
        {std::string("MM\0*", 4), 0, "image/tiff"},
        {"BM", 0, "image/bmp"},
    };
    for (const Signature& picture : kPictures)
        if (body.compare(std::min(picture.offset, body.size()), picture.bytes.size(), picture.bytes) == 0)
            return std::string("not a JPEG (") + picture.type + ")";
    std::string type;
    for (const char c : contentType) {
        if (c == ';') break;
        if (c != ' ' && c != '\t') type += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (type.compare(0, 6, "image/") == 0 && type != "image/jpeg" && type != "image/jpg" && type != "image/pjpeg")
        return "not a JPEG (" + type + ")";
    return std::string();
}

// --- Worker -------------------------------------------------------------------

TGetMM::TGetMM(std::string tileUrl, std::string tileFilePath, std::string latitudeText, std::string longitudeText,
               WorkerLink link)
    : tileUrl_(std::move(tileUrl)), tileFilePath_(std::move(tileFilePath)), latitudeText_(std::move(latitudeText)),
      longitudeText_(std::move(longitudeText)), link_(std::move(link))
{
}

void TGetMM::Start(std::string tileUrl, std::string tileFilePath, std::string latitudeText, std::string longitudeText,
                   WorkerLink link)
{
    // The worker does not hold its threads: they join it.
    const std::shared_ptr<WorkerThreads> threads = std::move(link.threads);
    std::shared_ptr<TGetMM> worker(new TGetMM(std::move(tileUrl), std::move(tileFilePath), std::move(latitudeText),
                                              std::move(longitudeText), std::move(link)));
    // Nothing waits for a particular worker: its thread owns it, the job
    // watches only the active worker count, and the threads are joined when
    // the job object goes.
    threads->run([worker = std::move(worker)] { worker->Execute(); });
}

void TGetMM::Execute()
{
    const std::shared_ptr<WorkerSignal> signal = link_.signal;
    TileReport report;
    report.file = tileFilePath_;
    report.url = tileUrl_;
    try {
        if (!TileFilePresent(tileFilePath_)) {
            fetchAndStore(report);
        } else {
            const long long since = link_.refreshDays > 0 ? TimeIfOlderThan(tileFilePath_, link_.refreshDays) : -1;
            if (since >= 0)
                fetchAndStore(report, since);
            else
                report.outcome = TileOutcome::Present;
        }
    } catch (const std::exception& failure) {
        report.outcome = TileOutcome::Failed;
        report.line.clear();
        report.reason = failure.what();
    } catch (...) {
        report.outcome = TileOutcome::Failed;
        report.line.clear();
        report.reason = "unknown error";
    }
    try {
        link_.reports->push(std::move(report));
    } catch (...) {
        // Out of memory: the tile is missing from the account, never the job.
    }
    // This thread takes the next tile the job starts.
    WorkerThreads::taskEnding();
    activeWorkerCount.fetch_sub(1);
    signal->workerEnded();
}

void TGetMM::fetchAndStore(TileReport& report, long long since)
{
    const CancelToken& cancel = *link_.cancel;
    RequestPacer& pacer = *link_.pacer;
    std::vector<std::string> conditions;
    std::string storedEtag;
    if (since >= 0) {
        conditions.push_back("If-Modified-Since: " + HttpDate(static_cast<std::time_t>(since)));
        if (link_.etags) {
            const std::size_t slash = tileFilePath_.rfind('/');
            const auto found = link_.etags->find(tileFilePath_.substr(slash == std::string::npos ? 0 : slash + 1));
            if (found != link_.etags->end()) {
                storedEtag = found->second;
                conditions.push_back("If-None-Match: " + storedEtag);
            }
        }
    }
    Answer answer;
    for (int attempt = 0;; ++attempt) {
        if (!pacer.awaitTurn(cancel)) {
            report.reason = "stopped";
            return;
        }
        answer = Answer();
        {
            Lease lease(*link_.connections);
            const RequestHeaders headers(lease.headers(), conditions);
            Get(
                lease.easy(), tileUrl_, headers.list(), *link_.connections, [&cancel] { return cancel.cancelled(); },
                link_.timeoutSeconds, answer);
        }
        if (!IsTransient(answer) || attempt >= link_.retries) break;
        const auto now = pacer.now();
        // A service that says how long to wait means the whole job.
        if (answer.retryAfter >= 0)
            pacer.holdUntil(now + std::chrono::milliseconds(static_cast<long long>(answer.retryAfter * 1000.0)));
        if (!pacer.sleepUntil(now + RetryDelay(attempt, Jitter(), answer.retryAfter), cancel)) {
            report.reason = "stopped";
            return;
        }
    }

    if (since >= 0 && answer.transfer == Transfer::Answered && answer.status == 304) {
        // Not changed: the file is as good as new, and ages from now on.
        if (::utimensat(AT_FDCWD, tileFilePath_.c_str(), nullptr, 0) != 0) {
            report.reason = "cannot renew the time of the tile file";
            return;
        }
        report.outcome = TileOutcome::Unchanged;
        report.etag = answer.etag.empty() ? storedEtag : answer.etag;
        return;
    }
    report.reason = RefusalOf(answer);
    if (answer.transfer != Transfer::Answered) return;
    if (answer.status < 200 || answer.status > 299) {
        if (answer.statusLine == kNotFoundStatusLine)
            report.line =
                answer.statusLine +
                ":Maybe there is no image on this zoom scale,you should reduce the zoom level and try it again !";
        return;
    }
    const std::string where = tileFilePath_ + "(" + latitudeText_ + "," + longitudeText_ + ")";
    if (IsBanPage(answer.body)) {
        report.line = " Maybe your IP has been banned by Google,please try it again later!";
    } else if (report.reason.empty()) {
        int error = 0;
        if (!StoreTileFile(tileFilePath_, answer.body, &error)) {
            report.reason = "cannot write the tile file";
            report.diskFull = error == ENOSPC || error == EDQUOT;
            // The other transfers would only meet the same full disk: they
            // end now rather than when the window next takes the reports.
            if (report.diskFull) link_.cancel->cancel();
            return;
        }
        downloadedCount.fetch_add(1);
        report.outcome = since >= 0 ? TileOutcome::Refreshed : TileOutcome::Saved;
        report.etag = answer.etag;
        report.line = "Success download ...." + where;
    } else if (answer.body.size() >= 2) {
        // Shorter bodies end the worker without a line.
        report.line = "Download Image...." + where + " is corrupted,please download it again!";
    }
}

// --- Probe --------------------------------------------------------------------

TileProbe ProbeTileSource(const TileSource& source, const std::string& tileHost, int zoom, double latitude,
                          double longitude, const std::atomic<bool>& cancelled)
{
    constexpr long kProbeSeconds = 15;
    TileProbe probe;
    const TileUrlTemplate urlTemplate(source.urlTemplate, source.subdomains, tileHost);
    try {
        probe.url = urlTemplate.url(zoom, TileAt(zoom, latitude, longitude));
        ConnectionPool pool(source.userAgent, source.referer, source.proxy);
        Answer answer;
        {
            Lease lease(pool);
            Get(
                lease.easy(), probe.url, lease.headers(), pool, [&cancelled] { return cancelled.load(); },
                kProbeSeconds, answer);
        }
        probe.failure = RefusalOf(answer);
        if (probe.failure.empty()) probe.jpeg = std::move(answer.body);
    } catch (const std::exception& failure) {
        probe.failure = failure.what();
    }
    return probe;
}

// --- Documents ----------------------------------------------------------------

FetchedDocument FetchDocument(const std::string& url, std::size_t maxBytes, long seconds)
{
    FetchedDocument fetched;
    try {
        ConnectionPool pool;
        Answer answer;
        answer.limit = maxBytes;
        {
            Lease lease(pool);
            Get(
                lease.easy(), url, lease.headers(), pool, [] { return false; }, seconds, answer);
        }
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
