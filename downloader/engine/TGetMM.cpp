#include "TGetMM.h"

#include "Conversions.h"
#include "DownloadState.h"
#include "FileIo.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tessaro {

namespace {

// Request headers as the tile service has always seen them from us.
constexpr char kUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";
constexpr char kAcceptHeader[] = "Accept: text/html, */*";
constexpr long kMaxRedirects = 15;
// A read that gets no byte for ten minutes ends the transfer.
constexpr long kStallSeconds = 600;
// Tiles are a few tens of kilobytes; a service that sends huge bodies must
// not make 26 workers take gigabytes between them.
constexpr std::size_t kMaxBodyBytes = 4u << 20;
// Clients kept for reuse; a job runs at most 26 workers at once.
constexpr std::size_t kMaxIdleClients = 32;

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

ConnectionPool::ConnectionPool() : idle_(std::make_unique<Idle>())
{
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("Cannot initialise libcurl");
    idle_->headers = curl_slist_append(nullptr, kAcceptHeader);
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

struct Answer {
    std::string statusLine; // of the last answer, as received, without its line end
    long status = 0;
    std::string body;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* answer = static_cast<Answer*>(user);
    const std::size_t bytes = size * count;
    if (answer->body.size() + bytes > kMaxBodyBytes) return 0; // ends the transfer with an error
    answer->body.append(data, bytes);
    return bytes;
}

std::size_t OnHeaderLine(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* answer = static_cast<Answer*>(user);
    const std::size_t bytes = size * count;
    std::string line(data, bytes);
    if (line.compare(0, 5, "HTTP/") == 0) {
        // A redirect brings a new answer: only the last one's status counts.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        answer->statusLine = line;
        answer->body.clear();
    }
    return bytes;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancelled = static_cast<const std::atomic<bool>*>(user);
    return cancelled->load() ? 1 : 0;
}

// GETs the URL. False when no complete answer arrived: a connection failure,
// a stall, too many redirects, a cancelled transfer.
bool Get(CURL* easy, const std::string& url, curl_slist* headers, const std::atomic<bool>& cancelled, Answer& answer)
{
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L); // many threads: no SIGALRM-based time-outs
    // Refused at once when the service announces the size; OnBody stops the
    // rest.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeaderLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &answer);
    // Called at least once a second even while nothing arrives, so a Stop
    // ends a transfer that waits on a silent service within about a second.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&cancelled));

    if (curl_easy_perform(easy) != CURLE_OK) return false;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
    return true;
}

// A tile whose file is there is not fetched again. A folder of that name is
// no tile: the fetch goes ahead and its write fails.
bool TileFilePresent(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

} // namespace

bool IsStorableTile(const std::string& body)
{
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

bool StoreTileFile(const std::string& path, const std::string& bytes)
{
    // Not flushed: a lost tile is fetched again by the next run, and a sync
    // per tile would slow a job of thousands of tiles to the disk's pace.
    return ReplaceFileAtomically(path, bytes, Durability::Buffered);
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
    std::unique_ptr<TGetMM> worker(new TGetMM(std::move(tileUrl), std::move(tileFilePath), std::move(latitudeText),
                                              std::move(longitudeText), std::move(link)));
    // Nothing waits for a particular worker, so the thread is detached and
    // owns its worker; the job watches only the active worker count.
    std::thread([worker = std::move(worker)] { worker->Execute(); }).detach();
}

void TGetMM::Execute()
{
    const std::shared_ptr<WorkerSignal> signal = link_.signal;
    try {
        if (!TileFilePresent(tileFilePath_)) fetchAndStore();
    } catch (...) {
        // Failures end the worker without a line; the tile stays missing.
    }
    activeWorkerCount.fetch_sub(1);
    signal->workerEnded();
}

void TGetMM::fetchAndStore()
{
    const std::atomic<bool>& cancelled = *link_.cancelled;
    if (cancelled.load()) return;
    Answer answer;
    {
        Lease lease(*link_.connections);
        if (!Get(lease.easy(), tileUrl_, lease.headers(), cancelled, answer)) return;
    }
    const std::string where = tileFilePath_ + "(" + latitudeText_ + "," + longitudeText_ + ")";

    if (answer.status < 200 || answer.status > 299) {
        if (answer.statusLine == kNotFoundStatusLine)
            handToWindow([&] {
                link_.window.addLogLine(
                    answer.statusLine +
                    ":Maybe there is no image on this zoom scale,you should reduce the zoom level and try it again !");
            });
        return;
    }
    const std::string& body = answer.body;
    if (body.size() < 2) return;
    if (body[0] == '<' && body[1] == 'h') {
        handToWindow(
            [&] { link_.window.addLogLine(" Maybe your IP has been banned by Google,please try it again later!"); });
    } else if (IsStorableTile(body)) {
        if (!StoreTileFile(tileFilePath_, body)) return;
        downloadedCount.fetch_add(1);
        // The line and the count field in one hand-over: the window's thread
        // is the bottleneck of a fast download. The field shows the count as
        // it stands when the window applies this.
        handToWindow([&] {
            link_.window.addLogLine("Success download ...." + where);
            link_.window.setDownloadedCountText(IntToStr(downloadedCount.load()));
        });
    } else {
        handToWindow(
            [&] { link_.window.addLogLine("Download Image...." + where + " is corrupted,please download it again!"); });
    }
}

void TGetMM::handToWindow(const std::function<void()>& apply)
{
    WorkerSignal& signal = *link_.signal;
    signal.handOverStarting();
    link_.window.applyOnWindowThread([&] {
        signal.handOverApplied();
        apply();
    });
}

} // namespace tessaro
