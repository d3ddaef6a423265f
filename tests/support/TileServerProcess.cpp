#include "TileServerProcess.h"

#include "Sandbox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace tessaro::test {

namespace {

// Closes a descriptor on every way out.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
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
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    while (line.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return "";
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return "";
        line.append(buffer, static_cast<std::size_t>(n));
    }
    return line.substr(0, line.find('\n'));
}

} // namespace

TileServerProcess::TileServerProcess(const TileServerOptions& options)
{
    std::vector<std::string> args = {TestBinDir() + "/tileserver", "0", "--until-stdin-closes"};
    if (options.latencyMs > 0) args.insert(args.end(), {"--latency", std::to_string(options.latencyMs)});
    if (options.connectDelayMs > 0)
        args.insert(args.end(), {"--connect-delay", std::to_string(options.connectDelayMs)});
    if (!options.fault.empty()) args.insert(args.end(), {"--fault", options.fault});
    if (options.redirects >= 0) args.insert(args.end(), {"--redirects", std::to_string(options.redirects)});
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("tileserver: cannot make a pipe");
    Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    // The service's standard input: it ends when this process ends, however
    // it ends, and the service with it.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("tileserver: cannot make a pipe");
    Fd lifelineRead(pipeFds[0]);
    lifeline_ = pipeFds[1];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, lifelineRead.get(), STDIN_FILENO);
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        ::close(lifeline_);
        lifeline_ = -1;
        throw std::runtime_error("tileserver: cannot start " + args[0] + ": " + std::strerror(spawned));
    }
    writeEnd.reset();

    const std::string line = ReadFirstLine(readEnd.get(), std::chrono::seconds(20));
    const std::string prefix = "listening on 127.0.0.1:";
    if (line.compare(0, prefix.size(), prefix) == 0) port_ = std::atoi(line.c_str() + prefix.size());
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

TileServerStats TileServerProcess::stats() const
{
    Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    if (socket.get() < 0 || ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("tileserver: cannot connect for /stats");
    const std::string request = "GET /stats HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        throw std::runtime_error("tileserver: cannot send /stats");
    std::string answer;
    char buffer[1024];
    ssize_t n;
    while ((n = ::recv(socket.get(), buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<std::size_t>(n));
    const std::size_t bodyStart = answer.find("\r\n\r\n");
    if (bodyStart == std::string::npos) throw std::runtime_error("tileserver: bad /stats answer");

    TileServerStats stats;
    std::istringstream body(answer.substr(bodyStart + 4));
    std::string name;
    long value;
    while (body >> name >> value) {
        if (name == "requests")
            stats.requests = value;
        else if (name == "open")
            stats.open = value;
        else if (name == "max_open")
            stats.maxOpen = value;
        else if (name == "connections")
            stats.connections = value;
    }
    return stats;
}

} // namespace tessaro::test
