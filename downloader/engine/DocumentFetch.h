#pragma once

#include <cstddef>
#include <string>

namespace tessaro {

// A document fetched from an address, or why not.
struct FetchedDocument {
    std::string body;
    // Empty on success; otherwise in words: the HTTP status line of an answer
    // other than 2xx, "time-out", "too large", "connection error: ...".
    std::string failure;
};

// GETs an http:// or https:// address once, following redirects, with the
// program's own User-Agent; a body over `maxBytes` or a transfer longer than
// `seconds` in all is a failure. Blocks the caller; safe on any thread.
FetchedDocument FetchDocument(const std::string& url, std::size_t maxBytes, long seconds);

} // namespace tessaro
