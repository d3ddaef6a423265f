#pragma once

#include "AreaShape.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaro {

// One tile source as a definition from elsewhere describes it: what it fills
// in on the Tile source tab, and what it says of its zoom levels and area.
struct ImportedSource {
    std::string name;  // the layer's or connection's identifier, as --layer names it
    std::string title; // what the document calls it for people; may be empty
    std::string urlTemplate;
    std::string subdomains;
    std::string userAgent; // empty: the document names none
    std::string referer;   // empty: the document names none
    std::optional<int> minZoom;
    std::optional<int> maxZoom;
    std::optional<GeoBounds> bounds; // where the service has tiles
};

// A layer of the document that cannot be fetched as tiles of ours, and why.
struct UnsupportedLayer {
    std::string name;
    std::string reason;
};

// What a definition document offers.
struct SourceDocument {
    std::string kind; // "TileJSON", "QGIS XYZ connections", "GDAL WMS", "WMTS capabilities"
    std::vector<ImportedSource> sources;
    std::vector<UnsupportedLayer> unsupported;
};

// A document that cannot be read or imported; its text names the document
// and, where there is one, the line ("tiles.xml, line 3: ...").
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace tessaro
