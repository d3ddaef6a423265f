/*
 * Runs a loopback server on a background thread that handles one connection at a time. The
 * constructor binds a free port, opens a wake-up pipe and starts serve. The destructor writes one
 * byte to that pipe, which makes serve return from whichever poll it is in, then joins the thread
 * before closing the descriptors. serve records bytes into received_ under mutex_, and the query
 * methods copy them through received() before parsing.
 */
#include "RawListener.h"

// POSIX
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace tessaro::test {

namespace {

// sizeof counts the terminating null, hence the - 1 where it is written.
constexpr char kAnswer[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

std::vector<std::string> LinesOf(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::string line;
    for (const char c : bytes) {
        if (c == '\n') {
            // A trailing line without a newline is kept, and the blank line that ends a head is
            // kept as an empty string.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

bool IsRequestLine(const std::string& line)
{
    // An upper-case method, one space, a target without spaces, one space and HTTP/1.0 or
    // HTTP/1.1: "GET /kh?v=14 HTTP/1.1" matches, "get / HTTP/1.1" does not.
    static const std::regex form(R"(^[A-Z]+ \S+ HTTP/1\.[01]$)");
    return std::regex_match(line, form);
}

} // namespace

RawListener::RawListener()
{
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int pipeFds[2];
    // Port 0 in the zeroed address lets the kernel choose a free port, which getsockname then
    // reports.
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_, 16) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        if (socket_ >= 0) ::close(socket_);
        throw std::runtime_error("RawListener: cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    // Started last, once every field the thread reads is set.
    thread_ = std::thread([this] { serve(); });
}

RawListener::~RawListener()
{
    const char stop = 'x';
    (void)!::write(wakeWrite_, &stop, 1);
    thread_.join();
    ::close(socket_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

std::string RawListener::host() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

void RawListener::serve()
{
    for (;;) {
        pollfd waits[2] = {{socket_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, is retried.
        if (::poll(waits, 2, -1) < 0) continue;
        if (waits[1].revents != 0) return;
        const int connection = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        std::string bytes;
        bool answered = false;
        char buffer[4096];
        for (;;) {
            pollfd reads[2] = {{connection, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
            if (::poll(reads, 2, -1) < 0) continue;
            if (reads[1].revents != 0) break;
            const ssize_t n = ::read(connection, buffer, sizeof buffer);
            if (n <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(n));
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                // The last entry then takes all bytes read so far, so each entry holds the stream
                // from its start rather than a fragment.
                if (!answered) received_.push_back(std::string());
                received_.back() = bytes;
            }
            // Answered once the first head is in; whatever follows on the
            // connection is still recorded until the client closes it.
            if (!answered && bytes.find("\r\n\r\n") != std::string::npos) {
                (void)!::write(connection, kAnswer, sizeof kAnswer - 1);
                // Shutting down the write side tells the client the answer is complete, while its
                // further bytes are still read.
                answered = true;
                ::shutdown(connection, SHUT_WR);
            }
        }
        ::close(connection);
        // A byte waiting on the wake pipe after a connection means the destructor asked to stop.
        const bool stopping = [&] {
            pollfd wake{wakeRead_, POLLIN, 0};
            return ::poll(&wake, 1, 0) > 0;
        }();
        if (stopping) return;
    }
}

std::vector<std::string> RawListener::received() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::vector<std::string> RawListener::requestLines() const
{
    std::vector<std::string> lines;
    for (const std::string& bytes : received())
        for (const std::string& line : LinesOf(bytes))
            if (IsRequestLine(line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> RawListener::headerNames() const
{
    std::vector<std::string> names;
    for (const std::string& bytes : received()) {
        for (const std::string& line : LinesOf(bytes)) {
            // Every non-empty line other than a request line counts, body lines included; a line
            // without ':' yields its whole text.
            if (line.empty() || IsRequestLine(line)) continue;
            std::string name = line.substr(0, line.find(':'));
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            names.push_back(name);
        }
    }
    return names;
}

} // namespace tessaro::test
