#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace tessaro {

// Owns a file descriptor and closes it on every way out.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release();
    // Closes now; false when close() reported an error (a write that failed
    // late, on some file systems). Closing an invalid descriptor succeeds.
    bool close();

private:
    int fd_ = -1;
};

// Writes all `size` bytes, going on after short writes and interruptions.
// False on the first error (errno says which).
bool WriteAll(int fd, const void* data, std::size_t size);

// Reads a whole regular file. False (and `bytes` unchanged) when the path
// does not name a readable regular file; never throws for a folder, a device,
// a pipe (opened without waiting for a writer) or a file that vanishes
// while it is read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

enum class FileRead {
    Read,
    Unreadable, // no readable regular file (as ReadWholeFile's false)
    TooLarge,   // more than the limit, by its size or by what it held when read
};

// ReadWholeFile for files of at most `maxBytes` bytes: a larger one (or a
// link to one) is refused without taking more than `maxBytes` + 1 bytes of
// memory, however large it is, and `bytes` stays unchanged.
FileRead ReadFileUpTo(const std::string& path, std::size_t maxBytes, std::string& bytes);

// True when the path names an existing file or folder.
bool PathExists(const std::string& path);

// A new file beside `finalPath`, under a temporary name no one else uses,
// that becomes `finalPath` only by commit(): readers (and a crash or a full
// disk) see the old file or the whole new one, never half. Removed on
// destruction unless committed. The kernel gives it 0666 less the umask.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string finalPath);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // False when the file could not be created (errno says why).
    bool valid() const { return file_.valid(); }
    int fd() const { return file_.get(); }
    const std::string& path() const { return path_; }

    // Flushes when asked, closes, takes the replaced file's permissions and
    // renames over `finalPath`. False on any failure; the old file stays.
    bool commit(bool flush);

private:
    std::string finalPath_;
    std::string path_;
    FileDescriptor file_;
    bool committed_ = false;
};

// The bytes an unprivileged user may still write on the file system that
// holds `folder`, or -1 when that cannot be found out.
long long FreeBytesAt(const std::string& folder);

// Whether ReplaceFileAtomically waits until the bytes are on the disk.
enum class Durability {
    Flushed,  // fsync before the rename: survives a power cut (settings, projects)
    Buffered, // the kernel writes when it likes (many small tiles)
};

// Writes the bytes to a new temporary file beside `path` and renames it over
// `path`, so that readers (and a crash) see either the old file or the whole
// new one, never half. The replaced file's permissions are kept; a new file
// gets 0666 less the umask. Safe for several threads writing different files
// into one folder. On failure nothing is left behind and the old file stays.
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes, Durability durability);

// A temporary file this old cannot belong to a program still writing it: the
// downloader's workers and stitchr's writer change theirs far more often.
inline constexpr std::chrono::seconds kStaleTemporaryAge{60};

// Removes what a TemporaryFile leaves behind when the process is killed
// between creating it and committing it: files of `folder` named
// "<target>.part-<n>-<n>-<n>-<n>" whose <target> satisfies `isTarget` and
// that were last changed more than `minimumAge` ago (a younger one may belong
// to a program still writing). With `withSixLetterSuffix`, "<target>.XXXXXX"
// (six random letters and digits, the pattern of earlier versions; a plain
// word such as "backup" is not taken for one) is ours too.
// Anything else is left alone; errors are ignored.
void RemoveStaleTemporaries(const std::string& folder, const std::function<bool(const std::string&)>& isTarget,
                            std::chrono::seconds minimumAge, bool withSixLetterSuffix = false);

} // namespace tessaro
