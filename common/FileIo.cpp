/*
 * Wraps the POSIX file calls that the programs share. FileDescriptor owns a descriptor, and
 * WriteAll and ReadFileUpTo loop over it until the work is done or an error occurs. TemporaryFile
 * creates a uniquely named file beside its target; the caller writes through fd(), then commit()
 * renames it over the target, and an uncommitted file is unlinked on destruction.
 * ReplaceFileAtomically chains these three steps. RemoveStaleTemporaries recognises the names that
 * CreateTemporaryBeside builds and deletes old leftovers.
 */
#include "FileIo.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tessaro {

FileDescriptor::~FileDescriptor()
{
    close();
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // Without this guard, a self-move would close the descriptor, and release() would then hand
    // back -1, losing it.
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

int FileDescriptor::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool FileDescriptor::close()
{
    if (fd_ < 0) return true;
    // fd_ is cleared even when close fails, so a later close() or the destructor never closes the
    // same number again.
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return closed;
}

bool WriteAll(int fd, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, bytes + written, size - written);
        // An interrupted write is retried. A write of zero bytes counts as failure so the loop
        // cannot spin forever.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    return ReadFileUpTo(path, std::numeric_limits<std::size_t>::max(), bytes) == FileRead::Read;
}

FileRead ReadFileUpTo(const std::string& path, std::size_t maxBytes, std::string& bytes)
{
    // O_NONBLOCK keeps open() from waiting on a pipe that has no writer; the fstat check below
    // then refuses anything that is not a regular file.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid()) return FileRead::Unreadable;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return FileRead::Unreadable;
    // This is the cheap refusal from the size on disk: with maxBytes 10, a file whose st_size is
    // 11 is rejected before any read.
    if (static_cast<unsigned long long>(info.st_size) > maxBytes) return FileRead::TooLarge;
    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        // The file may grow while it is read: never past one byte more than
        // the limit, which is enough to know it is too large.
        const std::size_t room = maxBytes - content.size();
        // room + 1 is used only when room is below the buffer size, so it cannot overflow when
        // maxBytes is the largest size_t. For example, with maxBytes 100 and 90 bytes held, room
        // is 10 and up to 11 bytes are asked for.
        const std::size_t wanted = room < sizeof buffer ? room + 1 : sizeof buffer;
        const ssize_t n = ::read(file.get(), buffer, wanted);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FileRead::Unreadable;
        if (n == 0) break;
        // Getting more than room bytes proves the file grew past the limit.
        if (static_cast<std::size_t>(n) > room) return FileRead::TooLarge;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    // The caller's string is changed only on success.
    bytes.swap(content);
    return FileRead::Read;
}

bool PathExists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

namespace {

// Creates a new file beside `path` under a name no one else uses. The kernel
// applies the umask to 0666, as for any new file (reading the umask would
// mean setting it, which is not safe while other threads create files).
FileDescriptor CreateTemporaryBeside(const std::string& path, std::string& temporary)
{
    // The process id, a thread hash and a clock stamp make clashes between processes and threads
    // unlikely. The attempt number varies the name on each retry.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::size_t thread = std::hash<std::thread::id>()(std::this_thread::get_id());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(thread % 1000000) +
                                 "-" + std::to_string(stamp % 1000000000) + "-" + std::to_string(attempt);
        // Read and write: a mosaic is filled through a shared mapping.
        FileDescriptor file(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (file.valid()) {
            temporary = name;
            return file;
        }
        // Errors other than a name clash, such as a missing folder or a refused permission, would
        // not change on retry.
        if (errno != EEXIST) break;
    }
    temporary.clear();
    return FileDescriptor();
}

} // namespace

TemporaryFile::TemporaryFile(std::string finalPath) : finalPath_(std::move(finalPath))
{
    file_ = CreateTemporaryBeside(finalPath_, path_);
}

TemporaryFile::~TemporaryFile()
{
    file_.close();
    // The descriptor is closed before the name is removed.
    if (!committed_ && !path_.empty()) ::unlink(path_.c_str());
}

bool TemporaryFile::commit(bool flush)
{
    if (!file_.valid()) return false;
    struct stat old {};
    // The 07777 mask keeps only the permission bits of the file being replaced. When no file
    // exists yet, the new file keeps 0666 less the umask.
    if (::stat(finalPath_.c_str(), &old) == 0 && ::fchmod(file_.get(), old.st_mode & 07777) != 0) return false;
    if (flush && ::fsync(file_.get()) != 0) return false;
    // A late write error can surface at close, so the rename happens only after a successful
    // close.
    if (!file_.close()) return false;
    if (::rename(path_.c_str(), finalPath_.c_str()) != 0) return false;
    committed_ = true;
    return true;
}

long long FreeBytesAt(const std::string& folder)
{
    struct statvfs info {};
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &info) != 0) return -1;
    const unsigned long long bytes = static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
    // The result is clamped so it fits the signed return type.
    return bytes > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(bytes);
}

bool ReplaceFileAtomically(const std::string& path, const std::string& bytes, Durability durability)
{
    // On any failure, the TemporaryFile destructor unlinks the partial file.
    TemporaryFile file(path);
    return file.valid() && WriteAll(file.fd(), bytes.data(), bytes.size()) &&
           file.commit(durability == Durability::Flushed);
}

namespace {

bool AllOf(const std::string& text, std::size_t from, std::size_t to, int (*test)(int))
{
    for (std::size_t i = from; i < to; ++i)
        if (!test(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// "<n>-<n>-<n>-<n>": the suffix that CreateTemporaryBeside puts after ".part-".
bool IsPartSuffix(const std::string& suffix)
{
    int groups = 0;
    std::size_t start = 0;
    // Running to i == size closes the last group. "12-3-456-7" gives four groups, and "1--2" fails
    // on its empty group.
    for (std::size_t i = 0; i <= suffix.size(); ++i) {
        if (i == suffix.size() || suffix[i] == '-') {
            if (i == start || !AllOf(suffix, start, i, isdigit)) return false;
            ++groups;
            start = i + 1;
        }
    }
    return groups == 4;
}

// mkstemp's six random letters and digits almost always mix lower case, upper
// case and digits; a word such as "backup" or "BACKUP" is a user's name.
bool MixesCharacterClasses(const std::string& text)
{
    // Each lambda reports "not of this class", so AllOf returning false means at least one
    // character is of it. "a1B2c3" mixes three classes; "backup" has one.
    const bool lower = !AllOf(text, 0, text.size(), [](int c) { return islower(c) ? 0 : 1; });
    const bool upper = !AllOf(text, 0, text.size(), [](int c) { return isupper(c) ? 0 : 1; });
    const bool digit = !AllOf(text, 0, text.size(), [](int c) { return isdigit(c) ? 0 : 1; });
    return int(lower) + int(upper) + int(digit) >= 2;
}

// The target name of a temporary file of ours, or "" when it is none.
std::string TargetOfTemporary(const std::string& name, bool withSixLetterSuffix)
{
    const std::size_t part = name.rfind(".part-");
    // part > 0 keeps a bare ".part-…" name from yielding an empty target.
    // "tile.jpg.part-12-3-456-7" yields "tile.jpg".
    if (part != std::string::npos && part > 0 && IsPartSuffix(name.substr(part + 6))) return name.substr(0, part);
    // A size above 7 leaves at least one character of target before the dot.
    if (withSixLetterSuffix && name.size() > 7 && name[name.size() - 7] == '.' &&
        AllOf(name, name.size() - 6, name.size(), isalnum) && MixesCharacterClasses(name.substr(name.size() - 6)))
        return name.substr(0, name.size() - 7);
    return std::string();
}

} // namespace

void RemoveStaleTemporaries(const std::string& folder, const std::function<bool(const std::string&)>& isTarget,
                            std::chrono::seconds minimumAge, bool withSixLetterSuffix)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        const std::string target = TargetOfTemporary(name, withSixLetterSuffix);
        // The name checks come before any file-system calls, so unrelated entries cost no stat.
        if (target.empty() || !isTarget(target)) continue;
        std::error_code ignored;
        if (!entry.is_regular_file(ignored) || ignored) continue;
        const auto changed = entry.last_write_time(ignored);
        // A file changed within minimumAge may still be open in a writer, so it is kept.
        if (ignored || now - changed <= minimumAge) continue;
        std::filesystem::remove(entry.path(), ignored);
    }
}

} // namespace tessaro
