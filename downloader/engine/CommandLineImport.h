#pragma once

#include <ostream>
#include <string>

namespace tessaro {

// `tessaro --import-source FILE|URL [--layer NAME]`: reads the definition,
// takes the source `layer` names (needed when the document holds several),
// writes its template, sub-domains, User-Agent and Referer into the options
// file as the Tile source tab's Ok does, and prints the template on `out`.
// Returns 0, or 1 with the reason on `err` ("tessaro: ..."): the document
// cannot be read or imported, the layer is missing or not named, the
// template cannot be used, the options cannot be written. Blocks the caller.
int ImportSourceFromCommandLine(const std::string& location, const std::string& layer, const std::string& optionsFile,
                                std::ostream& out, std::ostream& err);

} // namespace tessaro
