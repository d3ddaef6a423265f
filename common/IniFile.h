#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tessaro {

// Raised when an INI file cannot be written. The text is the one users see:
// "Unable to write to <path>"; reason() says why in words (the system's
// words for a failed write, or the value that no line can hold).
class IniWriteError : public std::runtime_error {
public:
    IniWriteError(const std::string& path, std::string reason);

    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

// Reads and writes one INI file the way the desktop profile functions do:
//  - section and key names are matched without regard to ASCII letter case;
//  - a value is the text after the first "=" up to the end of the line, with
//    blanks around it removed; lines before the first section belong to none;
//  - every read looks at the file as it is on disk now, and a missing file,
//    section or key reads as the caller's default (reading never creates it);
//  - every write reaches the disk at once: the value is replaced where it
//    stands, or the key is added after the last line of its section, or the
//    section is added at the end of the file. All other lines stay byte for
//    byte, and the file is replaced atomically (temporary file + rename), so
//    a crash never leaves a half-written file.
// Files are UTF-8, read with LF, CR LF or a lone CR as line ends and with or
// without a byte-order mark;
// lines that a write adds end in CR LF.
//
// The object holds only the path; it may be used from any one thread at a time.
class IniFile {
public:
    explicit IniFile(std::string path);

    const std::string& path() const { return path_; }

    std::string readString(const std::string& section, const std::string& key, const std::string& defaultValue) const;

    // The value converted as a decimal integer; a missing key or a value that
    // is not a whole number gives the default (it never throws).
    int readInteger(const std::string& section, const std::string& key, int defaultValue) const;

    // Throws IniWriteError when the file cannot be written, and, before
    // touching the file, when a value holds a line end (CR or LF): written,
    // its second line would read as a key of its own. Every other value reads
    // back as written, apart from blanks at its ends.
    void writeString(const std::string& section, const std::string& key, const std::string& value);
    void writeInteger(const std::string& section, const std::string& key, int value);

    // Several keys of one section in a single replacement of the file, as if
    // written one after the other, so that a crash leaves all or none.
    void writeStrings(const std::string& section, const std::vector<std::pair<std::string, std::string>>& entries);

private:
    std::string path_;
};

} // namespace tessaro
