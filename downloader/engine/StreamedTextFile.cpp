#include "StreamedTextFile.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tessaro {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

} // namespace

StreamedTextFile::StreamedTextFile(std::string path)
    : path_(std::move(path)), file_(std::make_unique<TemporaryFile>(path_))
{
    if (!file_->valid()) error_ = errno ? errno : EIO;
}

StreamedTextFile::~StreamedTextFile() = default;

void StreamedTextFile::writeLine(const std::string& line)
{
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') ++i;
        if (line[i] == '\r' || line[i] == '\n')
            buffer_ += "\r\n";
        else
            buffer_ += line[i];
    }
    buffer_ += "\r\n";
    ++lines_;
    if (buffer_.size() >= kBufferBytes) flushBuffer();
}

void StreamedTextFile::flushBuffer()
{
    if (error_ == 0 && !WriteAll(file_->fd(), buffer_.data(), buffer_.size())) error_ = errno ? errno : EIO;
    buffer_.clear();
}

void StreamedTextFile::commit()
{
    flushBuffer();
    if (error_ == 0 && !file_->commit(true)) error_ = errno ? errno : EIO;
    if (error_ != 0) throw std::runtime_error("Cannot create file \"" + path_ + "\". " + std::strerror(error_));
}

} // namespace tessaro
