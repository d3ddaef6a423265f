#pragma once

#include "FileIo.h"

#include <memory>
#include <string>

namespace tessaro {

// A text file with CR LF line ends that is written line by line while a job
// runs and appears under its name only when the job commits it: the lines
// go to a temporary file beside it, which commit() renames into place. A
// file never committed leaves nothing behind. A line that holds a line break
// (LF, CR or CR LF) is written as two lines, as the log memo shows it.
//
// Memory stays flat however many lines a job writes: at most a small buffer
// is held.
class StreamedTextFile {
public:
    explicit StreamedTextFile(std::string path);
    ~StreamedTextFile();
    StreamedTextFile(const StreamedTextFile&) = delete;
    StreamedTextFile& operator=(const StreamedTextFile&) = delete;

    const std::string& path() const { return path_; }
    long long lines() const { return lines_; }

    // A failure to write is remembered and reported by commit().
    void writeLine(const std::string& line);

    // Writes what is buffered, flushes to the disk and renames the file over
    // `path`. Throws std::runtime_error "Cannot create file \"<path>\". <why>"
    // when any write or the rename failed; the old file then stays.
    void commit();

private:
    void flushBuffer();

    std::string path_;
    std::unique_ptr<TemporaryFile> file_;
    std::string buffer_;
    long long lines_ = 0;
    int error_ = 0;
};

} // namespace tessaro
