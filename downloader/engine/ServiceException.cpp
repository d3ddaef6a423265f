/*
 * Turns an XML exception report that a service sent instead of a tile into one short line.
 * ServiceExceptionText finds the body's root element and goes on only when its name ends in
 * "ExceptionReport". It then gathers the text between tags: each tag and run of whitespace becomes
 * one space, the five predefined XML entities are decoded and others are kept as written. The
 * result is cut to 300 characters. A report without words gives "service exception"; any other
 * body gives an empty string.
 */
#include "ServiceException.h"

#include <cstring>

namespace tessaro {

namespace {

constexpr std::size_t kMostCharacters = 300;

// The name of the document's first element, prolog, comments and
// declarations skipped; empty when the body does not open as markup.
std::string RootElementName(const std::string& body)
{
    // Skips a UTF-8 byte order mark.
    std::size_t at = body.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (;;) {
        at = body.find_first_not_of(" \t\r\n", at);
        if (at == std::string::npos || body[at] != '<') return std::string();
        // Declarations and processing instructions end at the first '>', comments at "-->": "<?xml
        // ...?><!-- x --><ows:ExceptionReport>" gives "ows:ExceptionReport".
        if (body.compare(at, 2, "<?") == 0 || body.compare(at, 2, "<!") == 0) {
            const bool comment = body.compare(at, 4, "<!--") == 0;
            const std::size_t end = comment ? body.find("-->", at) : body.find('>', at);
            if (end == std::string::npos) return std::string();
            at = end + (comment ? 3 : 1);
            continue;
        }
        const std::size_t end = body.find_first_of(" \t\r\n/>", at + 1);
        return body.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    }
}

bool EndsWith(const std::string& text, const char* suffix)
{
    const std::size_t length = std::strlen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

void AppendEntity(const std::string& name, std::string& out)
{
    static const struct {
        const char* name;
        char character;
    } kEntities[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& entity : kEntities)
        if (name == entity.name) {
            out += entity.character;
            return;
        }
    // Unknown and numeric entities are copied back as written.
    out += '&' + name + ';';
}

} // namespace

std::string ServiceExceptionText(const std::string& body)
{
    const std::string root = RootElementName(body);
    // Matched by its end so that a namespace prefix such as "ows:" still counts.
    if (!EndsWith(root, "ExceptionReport")) return std::string();
    // Everything between the root's tags is the exceptions' words: their
    // elements only wrap them.
    std::size_t at = body.find('>', body.find(root));
    std::string text;
    bool blank = true;
    while (at != std::string::npos && ++at < body.size() && text.size() < kMostCharacters) {
        const char c = body[at];
        if (c == '<') {
            at = body.find('>', at);
            if (!blank) text += ' ';
            blank = true;
        } else if (c == '&') {
            const std::size_t end = body.find(';', at);
            // A ';' more than 6 characters on means no entity: the '&' stays a plain character.
            if (end == std::string::npos || end - at > 6) {
                text += c;
            } else {
                AppendEntity(body.substr(at + 1, end - at - 1), text);
                at = end;
            }
            blank = false;
        } else if (static_cast<unsigned char>(c) <= ' ') {
            if (!blank) text += ' ';
            blank = true;
        } else {
            text += c;
            blank = false;
        }
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    // The length is checked only before each character, and an unknown entity adds several at
    // once, so the text may pass the limit.
    if (text.size() > kMostCharacters) text.resize(kMostCharacters);
    return text.empty() ? "service exception" : text;
}

} // namespace tessaro
