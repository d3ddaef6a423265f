/*
 * Starts the test tile service as a child process and talks to it over loopback HTTP/1.1, one
 * connection per request. The constructor spawns the program with its standard output on one pipe,
 * from which it reads the "listening on" line to learn the port, and its standard input on a
 * second pipe whose write end, lifeline_, it keeps open. The destructor kills and reaps the child,
 * then closes the lifeline. get() sends a request with "Connection: close" and reads until the
 * service closes, then splits status, headers and body; stats() and requests() parse the text
 * bodies of /stats and /requests through it. PendingRequest sends without reading, to keep a
 * request open.
 */
#include "TileServerProcess.h"

#include "Sandbox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

// Handed to posix_spawn so the service gets this process's environment as it is at that moment.
extern char** environ;

namespace tessaro::test {

namespace {

// Closes a descriptor on every way out.
class Fd {
public:
    // -1 stands for no descriptor.
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Gives the descriptor up without closing it; the caller owns it from then on.
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes any descriptor held before taking the new one.
    void reset(int fd = -1)
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The service's first line, "listening on 127.0.0.1:<port>", or "" when it
// has not written one within the time limit.
std::string ReadFirstLine(int fd, std::chrono::milliseconds limit)
{
    // The deadline is fixed once, so the time left shrinks across all polls and reads together.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    while (line.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return "";
        pollfd p{fd, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the deadline is checked
        // again.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // 0 means the service closed its standard output or exited before finishing the line.
        if (n <= 0) return "";
        line.append(buffer, static_cast<std::size_t>(n));
    }
    // Anything read after the first newline is discarded.
    return line.substr(0, line.find('\n'));
}

// Connects `socket` to the service, or throws saying what for.
void ConnectToService(Fd& socket, int port, const std::string& purpose)
{
    // reset closes any socket held before. SOCK_CLOEXEC keeps the socket out of services spawned
    // later.
    socket.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (socket.get() < 0 || ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("tileserver: cannot connect for " + purpose);
}

void SendRequest(int fd, const std::string& pathAndQuery)
{
    const std::string request = "GET " + pathAndQuery + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL turns writing to a closed peer into an error instead of a SIGPIPE that would
    // end the test; a partial send also counts as a failure.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        throw std::runtime_error("tileserver: cannot send " + pathAndQuery);
}

std::string Lower(std::string text)
{
    // The cast to unsigned char keeps bytes above 127 valid input for tolower.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

TileServerProcess::TileServerProcess(const TileServerOptions& options) : TileServerProcess(options, {}) {}

TileServerProcess::TileServerProcess(const TileServerOptions& options, const std::vector<std::string>& changed)
{
    std::vector<std::string> args = {TestBinDir() + "/tileserver", "0", "--until-stdin-closes"};
    // Each option is passed only when it differs from its default, so the service keeps its own
    // defaults otherwise; redirects of 0 is passed, only -1 is left out.
    if (options.latencyMs > 0) args.insert(args.end(), {"--latency", std::to_string(options.latencyMs)});
    if (options.connectDelayMs > 0)
        args.insert(args.end(), {"--connect-delay", std::to_string(options.connectDelayMs)});
    if (!options.fault.empty()) args.insert(args.end(), {"--fault", options.fault});
    if (options.redirects >= 0) args.insert(args.end(), {"--redirects", std::to_string(options.redirects)});
    for (const std::string& tile : changed)
        args.insert(args.end(), {"--changed", tile});
    // argv points into the strings of args, so args must stay alive until posix_spawn returns.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    // This first pipe carries the service's standard output. Both pipes are close-on-exec; dup2
    // clears that flag on the copies made in the child, so the child keeps only its standard input
    // and output.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("tileserver: cannot make a pipe");
    Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    // The service's standard input: it ends when this process ends, however
    // it ends, and the service with it.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("tileserver: cannot make a pipe");
    Fd lifelineRead(pipeFds[0]);
    // Kept as a plain descriptor because it must outlive the constructor; lifelineRead closes when
    // the constructor ends, leaving the child the only reader.
    lifeline_ = pipeFds[1];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, lifelineRead.get(), STDIN_FILENO);
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno, hence strerror(spawned). The
    // Fd objects close their pipe ends themselves, but the destructor does not run when the
    // constructor throws, so lifeline_ is closed by hand.
    if (spawned != 0) {
        pid_ = -1;
        ::close(lifeline_);
        lifeline_ = -1;
        throw std::runtime_error("tileserver: cannot start " + args[0] + ": " + std::strerror(spawned));
    }
    // Closes this process's copy of the write end, so that if the service exits, read sees the end
    // of the stream instead of waiting out the limit.
    writeEnd.reset();

    const std::string line = ReadFirstLine(readEnd.get(), std::chrono::seconds(20));
    const std::string prefix = "listening on 127.0.0.1:";
    // atoi reads the digits after the prefix; a line without the prefix leaves port_ at 0, which
    // the next check catches.
    if (line.compare(0, prefix.size(), prefix) == 0) port_ = std::atoi(line.c_str() + prefix.size());
    // A throw from the constructor skips the destructor, so the child is killed, reaped and the
    // lifeline closed here.
    if (port_ <= 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        ::close(lifeline_);
        lifeline_ = -1;
        throw std::runtime_error("tileserver did not start: '" + line + "'");
    }
}

TileServerProcess::~TileServerProcess()
{
    // waitpid reaps the killed child so no zombie is left; the lifeline is closed after.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (lifeline_ >= 0) ::close(lifeline_);
}

std::string TileServerProcess::host() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string HttpReply::header(const std::string& name) const
{
    const std::string wanted = Lower(name);
    // A linear scan in the order received, so with duplicate names the first one wins.
    for (const auto& [key, value] : headers)
        if (Lower(key) == wanted) return value;
    return std::string();
}

HttpReply TileServerProcess::get(const std::string& pathAndQuery) const
{
    Fd socket;
    ConnectToService(socket, port_, pathAndQuery);
    // A service that never answers fails the test instead of holding it.
    const timeval limit{60, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SendRequest(socket.get(), pathAndQuery);

    std::string answer;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
        if (n > 0) {
            answer.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        // An interrupted recv is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            throw std::runtime_error("tileserver: no answer to " + pathAndQuery);
        // A reset arrives as recv < 0 with another errno and ends the loop like a close, keeping
        // whatever arrived before.
        break; // the end of the stream, or a reset
    }

    HttpReply reply;
    const std::size_t headEnd = answer.find("\r\n\r\n");
    // An answer that does not start with "HTTP/" or has no blank line is returned whole as the
    // body with status 0; a reset before any bytes gives an empty body.
    if (answer.compare(0, 5, "HTTP/") != 0 || headEnd == std::string::npos) {
        reply.body = answer;
        return reply;
    }
    std::istringstream head(answer.substr(0, headEnd));
    std::getline(head, reply.statusLine);
    if (!reply.statusLine.empty() && reply.statusLine.back() == '\r') reply.statusLine.pop_back();
    const std::size_t blank = reply.statusLine.find(' ');
    // The status is the number after the first space: "HTTP/1.1 404 Not Found" gives 404.
    if (blank != std::string::npos) reply.status = std::atoi(reply.statusLine.c_str() + blank + 1);
    std::string line;
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Only leading spaces of a value are dropped; lines without a colon are skipped and
        // duplicate names are all kept.
        const std::size_t valueStart = line.find_first_not_of(' ', colon + 1);
        reply.headers.emplace_back(line.substr(0, colon),
                                   valueStart == std::string::npos ? std::string() : line.substr(valueStart));
    }
    // The body is everything after the blank line up to the end of the stream; Content-Length is
    // not consulted.
    reply.body = answer.substr(headEnd + 4);
    return reply;
}

TileServerStats TileServerProcess::stats() const
{
    const HttpReply reply = get("/stats");
    if (reply.status != 200) throw std::runtime_error("tileserver: bad /stats answer");

    TileServerStats stats;
    std::istringstream body(reply.body);
    std::string name;
    long value;
    // The body is read as whitespace-separated name and number pairs; unknown names are ignored
    // and reading stops at the first pair that does not parse. A "sub_a 3" sets subdomains["a"] to
    // 3.
    while (body >> name >> value) {
        if (name == "requests")
            stats.requests = value;
        else if (name == "open")
            stats.open = value;
        else if (name == "max_open")
            stats.maxOpen = value;
        else if (name == "connections")
            stats.connections = value;
        else if (name.compare(0, 4, "sub_") == 0)
            stats.subdomains[name.substr(4)] = value;
    }
    return stats;
}

std::vector<RequestRecord> TileServerProcess::requests() const
{
    const HttpReply reply = get("/requests");
    if (reply.status != 200) throw std::runtime_error("tileserver: bad /requests answer");
    std::vector<RequestRecord> records;
    std::istringstream body(reply.body);
    std::string line;
    // Each line must read as "ms status target"; the target stops at the first whitespace, and any
    // line, an empty one included, without all three fields throws.
    while (std::getline(body, line)) {
        std::istringstream fields(line);
        RequestRecord record;
        if (!(fields >> record.ms >> record.status >> record.target))
            throw std::runtime_error("tileserver: bad /requests line '" + line + "'");
        records.push_back(record);
    }
    return records;
}

PendingRequest::PendingRequest(int port, const std::string& pathAndQuery)
{
    Fd socket;
    ConnectToService(socket, port, pathAndQuery);
    SendRequest(socket.get(), pathAndQuery);
    // Ownership moves to fd_ only after the send succeeded; if connecting or sending throws, the
    // Fd closes the socket. No receive limit is set, since the answer is never read.
    fd_ = socket.release();
}

PendingRequest::~PendingRequest()
{
    // Closing the socket is what ends the request as the service sees it.
    if (fd_ >= 0) ::close(fd_);
}

int ClosedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // Binding to port 0 lets the system pick a free port, and getsockname reads it back; listen is
    // never called, and the port is 0 when any step fails.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

void ClearProxyEnvironment()
{
    // unsetenv changes this process's environment, so the change reaches later lookups and
    // services spawned after it.
    for (const char* name : kProxyVariables)
        ::unsetenv(name);
}

} // namespace tessaro::test
