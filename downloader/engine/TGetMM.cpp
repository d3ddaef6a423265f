#include "TGetMM.h"

#include "HttpClient.h"
#include "ServiceException.h"
#include "TileProbe.h"

#include "Conversions.h"
#include "FileIo.h"
#include "TileFormat.h"
#include "TileSize.h"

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
#include <stdexcept>
#include <thread>
#include <vector>

namespace tessaro {

namespace {

constexpr char kNotFoundStatusLine[] = "HTTP/1.1 404 Not Found";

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
std::string RefusalOf(const HttpAnswer& answer)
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

// The time of a tile file in whole seconds when it is older than `days`
// days; -1 when it is younger or its time cannot be read.
long long TimeIfOlderThan(const std::string& path, int days)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    const std::time_t now = std::time(nullptr);
    return now - info.st_mtime > static_cast<std::time_t>(days) * 86400 ? static_cast<long long>(info.st_mtime) : -1;
}

} // namespace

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
    HttpAnswer answer;
    for (int attempt = 0;; ++attempt) {
        if (!pacer.awaitTurn(cancel)) {
            report.outcome = TileOutcome::Stopped;
            report.reason = "stopped";
            return;
        }
        answer = HttpAnswer();
        HttpGet(*link_.connections, tileUrl_, conditions, HttpCancel{&cancel, nullptr}, link_.deadline, answer);
        if (!IsTransient(answer) || attempt >= link_.retries) break;
        const auto now = pacer.now();
        // A service that says how long to wait means the whole job.
        if (answer.retryAfter >= 0)
            pacer.holdUntil(now + std::chrono::milliseconds(static_cast<long long>(answer.retryAfter * 1000.0)));
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            RetryDelay(attempt, RetryJitter(), answer.retryAfter) * link_.firstRetryWait.count() / 1000);
        if (!pacer.sleepUntil(now + wait, cancel)) {
            report.outcome = TileOutcome::Stopped;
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
    if (answer.transfer == Transfer::Cancelled) report.outcome = TileOutcome::Stopped;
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
        HttpAnswer answer;
        HttpGet(pool, probe.url, {}, HttpCancel{nullptr, &cancelled}, std::chrono::seconds(kProbeSeconds), answer);
        probe.failure = RefusalOf(answer);
        if (probe.failure.empty()) probe.jpeg = std::move(answer.body);
    } catch (const std::exception& failure) {
        probe.failure = failure.what();
    }
    return probe;
}

} // namespace tessaro
