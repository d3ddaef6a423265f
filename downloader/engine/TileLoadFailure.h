#pragma once

#include <string>

namespace tessaro {

// The one line that tells the user no map tile came from the tile service:
// over the area-selection map (resources/site/selarea.html builds the same
// words, and a test holds the two together) and wherever the program tests
// its tile source. Names the host, which is what the user can correct.
inline std::string TileLoadFailureText(const std::string& tileHost)
{
    return "Cannot load map tiles from " + tileHost;
}

} // namespace tessaro
