#include "IniFile.h"

#include "Conversions.h"
#include "FileIo.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace tessaro {

namespace {

// One line of the file as it stands on disk: `text` without its line end,
// `ending` the exact bytes that ended it ("\r\n", "\n" or none at the end).
struct Line {
    std::string text;
    std::string ending;
};

struct Document {
    std::string byteOrderMark;
    std::vector<Line> lines;
};

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

Document parse(const std::string& bytes)
{
    Document doc;
    std::size_t pos = 0;
    if (bytes.compare(0, 3, kUtf8Bom) == 0) {
        doc.byteOrderMark = kUtf8Bom;
        pos = 3;
    }
    // A line ends at LF, CR LF or a lone CR: a file cut after a CR must not
    // glue the next key written onto the last line.
    while (pos < bytes.size()) {
        const std::size_t end = bytes.find_first_of("\r\n", pos);
        Line line;
        if (end == std::string::npos) {
            line.text = bytes.substr(pos);
            pos = bytes.size();
        } else {
            line.text = bytes.substr(pos, end - pos);
            const bool crLf = bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n';
            line.ending = crLf ? "\r\n" : std::string(1, bytes[end]);
            pos = end + line.ending.size();
        }
        doc.lines.push_back(std::move(line));
    }
    return doc;
}

std::string serialize(const Document& doc)
{
    std::string out = doc.byteOrderMark;
    for (const Line& line : doc.lines)
        out += line.text + line.ending;
    return out;
}

// errno in the system's words; a value of 0 (a failure that set none, such
// as a path that is no regular file) in ours.
std::string SystemReason(int error)
{
    return error == 0 ? std::string("not a regular file") : std::string(std::strerror(error));
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string trim(const std::string& s)
{
    std::size_t begin = 0, end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// "[name]" (blanks around allowed, anything after "]" ignored) gives name.
std::optional<std::string> sectionName(const std::string& text)
{
    const std::string t = trim(text);
    if (t.empty() || t.front() != '[') return std::nullopt;
    const std::size_t close = t.find(']');
    if (close == std::string::npos) return std::nullopt;
    return trim(t.substr(1, close - 1));
}

bool isComment(const std::string& text)
{
    const std::string t = trim(text);
    return !t.empty() && (t.front() == ';' || t.front() == '#');
}

struct Entry {
    std::string key;
    std::string value;
};

std::optional<Entry> entryOf(const std::string& text)
{
    if (isComment(text)) return std::nullopt;
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) return std::nullopt;
    return Entry{trim(text.substr(0, equals)), trim(text.substr(equals + 1))};
}

// Where a section's lines lie: [header, end) with `lastContent` the last line
// of the section that is not blank (the header itself when there is none).
struct SectionRange {
    std::size_t header;
    std::size_t end;
    std::size_t lastContent;
};

std::optional<SectionRange> findSection(const Document& doc, const std::string& section)
{
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        auto name = sectionName(doc.lines[i].text);
        if (!name || !equalsIgnoringCase(*name, section)) continue;
        SectionRange range{i, doc.lines.size(), i};
        for (std::size_t j = i + 1; j < doc.lines.size(); ++j) {
            if (sectionName(doc.lines[j].text)) {
                range.end = j;
                break;
            }
            if (!trim(doc.lines[j].text).empty()) range.lastContent = j;
        }
        return range;
    }
    return std::nullopt;
}

std::optional<std::size_t> findKey(const Document& doc, const SectionRange& range, const std::string& key)
{
    for (std::size_t j = range.header + 1; j < range.end; ++j) {
        auto entry = entryOf(doc.lines[j].text);
        if (entry && equalsIgnoringCase(entry->key, key)) return j;
    }
    return std::nullopt;
}

} // namespace

IniWriteError::IniWriteError(const std::string& path, std::string reason)
    : std::runtime_error("Unable to write to " + path), reason_(std::move(reason))
{
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

std::string IniFile::readString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const
{
    std::string bytes;
    if (!ReadWholeFile(path_, bytes)) return defaultValue;
    const Document doc = parse(bytes);
    const auto range = findSection(doc, section);
    if (!range) return defaultValue;
    const auto index = findKey(doc, *range, key);
    if (!index) return defaultValue;
    return entryOf(doc.lines[*index].text)->value;
}

int IniFile::readInteger(const std::string& section, const std::string& key, int defaultValue) const
{
    int value = defaultValue;
    if (!TryStrToInt(readString(section, key, std::string()), value)) return defaultValue;
    return value;
}

namespace {

// Sets one key in the document as a single write of the key would.
void setEntry(Document& doc, const std::string& section, const std::string& key, const std::string& value)
{
    const std::string entryText = key + "=" + value;
    if (auto range = findSection(doc, section)) {
        if (auto index = findKey(doc, *range, key)) {
            Line& line = doc.lines[*index];
            // Keep the key as it is spelt in the file; only the value changes.
            const std::string spelling = trim(line.text.substr(0, line.text.find('=')));
            line.text = spelling + "=" + value;
        } else {
            Line& last = doc.lines[range->lastContent];
            if (last.ending.empty()) last.ending = "\r\n";
            doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(range->lastContent) + 1,
                             Line{entryText, "\r\n"});
        }
    } else {
        if (!doc.lines.empty() && doc.lines.back().ending.empty()) doc.lines.back().ending = "\r\n";
        doc.lines.push_back(Line{"[" + section + "]", "\r\n"});
        doc.lines.push_back(Line{entryText, "\r\n"});
    }
}

} // namespace

void IniFile::writeString(const std::string& section, const std::string& key, const std::string& value)
{
    writeStrings(section, {{key, value}});
}

void IniFile::writeStrings(const std::string& section, const std::vector<std::pair<std::string, std::string>>& entries)
{
    // The last guard against a value that would add a line of its own (a key
    // such as "site=" pasted into another value): callers check their values
    // first, so this is only reached by a fault of theirs.
    for (const auto& [key, value] : entries)
        if (value.find_first_of("\r\n") != std::string::npos)
            throw IniWriteError(path_, "the value of " + key + " holds a line end");
    std::string bytes;
    struct stat info {};
    errno = 0;
    const bool exists = ::stat(path_.c_str(), &info) == 0;
    if (exists && !ReadWholeFile(path_, bytes)) throw IniWriteError(path_, SystemReason(errno));
    Document doc = parse(bytes);
    for (const auto& [key, value] : entries)
        setEntry(doc, section, key, value);
    errno = 0;
    if (!ReplaceFileAtomically(path_, serialize(doc), Durability::Flushed))
        throw IniWriteError(path_, SystemReason(errno));
}

void IniFile::writeInteger(const std::string& section, const std::string& key, int value)
{
    writeString(section, key, std::to_string(value));
}

} // namespace tessaro
