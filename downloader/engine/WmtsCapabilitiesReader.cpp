// A WMTS GetCapabilities document: the layers of <Contents>, each with the
// tile matrix sets it links to, its tile addresses (<ResourceURL>) and the
// service's KVP GetTile address.
#include "SourceFormats.h"

#include <cmath>
#include <map>
#include <strings.h>

namespace tessaro {

namespace {

// The scale denominator of zoom 0 of the GoogleMapsCompatible set: 256
// pixels of 0.28 mm over the EPSG:3857 world.
constexpr double kZoomZeroScale = 559082264.0287178;
// The highest zoom level a matrix can be taken as; a deeper one makes ZoomOf return -1.
constexpr int kDeepestZoom = 30;

// A tile matrix set as the tiles of a map can use it: the identifier of the
// matrix of each zoom level; `problem` says why it cannot be used.
struct MatrixSet {
    // Taken from <Identifier>; a layer's <TileMatrixSetLink> finds the set by this text.
    std::string name;
    // Ordered by zoom, so begin() and rbegin() give the shallowest and deepest level, and levels
    // may be missing in between.
    std::map<int, std::string> matrixOfZoom;
    // Empty when the set can be used; otherwise the first reason found, which ends up in a layer's
    // refusal.
    std::string problem;
};

// Splits at the first blank after any leading ones: "-180 -85.05" puts the text before it into
// `first` and the rest, that blank included, into `second`. False when no blank follows the first
// number or either part does not read as a number.
bool ReadPair(const std::string& text, double& first, double& second)
{
    const std::size_t blank = text.find_first_of(" \t\r\n", text.find_first_not_of(" \t\r\n"));
    return blank != std::string::npos && ReadNumber(text.substr(0, blank), first) &&
           ReadNumber(text.substr(blank), second);
}

// The zoom level of a matrix of the GoogleMapsCompatible layout; -1 for any
// other matrix.
int ZoomOf(const XmlElement& matrix)
{
    double scale = 0, left = 0, top = 0, width = 0, height = 0, across = 0, down = 0;
    // All seven values must be present and numeric and the scale positive, else the matrix has no
    // zoom level.
    if (!ReadNumber(matrix.childText("ScaleDenominator"), scale) || !(scale > 0) ||
        !ReadPair(matrix.childText("TopLeftCorner"), left, top) || !ReadNumber(matrix.childText("TileWidth"), width) ||
        !ReadNumber(matrix.childText("TileHeight"), height) || !ReadNumber(matrix.childText("MatrixWidth"), across) ||
        !ReadNumber(matrix.childText("MatrixHeight"), down))
        return -1;
    // The number of halvings of the zoom 0 scale that give this one: a denominator of
    // kZoomZeroScale / 4 gives log2 4 = 2.
    const double level = std::log2(kZoomZeroScale / scale);
    const double zoom = std::round(level);
    // A tolerance of 0.01 in log2 lets a denominator off by under about 0.7% still map to its
    // level.
    if (std::fabs(level - zoom) > 0.01 || zoom < 0 || zoom > kDeepestZoom) return -1;
    // 2^zoom: at level 2 the matrix must be 4 tiles across and 4 down.
    const double tiles = std::ldexp(1.0, static_cast<int>(zoom));
    if (width != 256 || height != 256 || across != tiles || down != tiles) return -1;
    // The top-left corner must lie within 1 of (-kWebMercatorEdge, kWebMercatorEdge) in each
    // coordinate.
    if (std::fabs(left + kWebMercatorEdge) > 1.0 || std::fabs(top - kWebMercatorEdge) > 1.0) return -1;
    return static_cast<int>(zoom);
}

// Stops at the first reason the set cannot serve the map: a CRS other than EPSG:3857, a matrix not
// of the layout, or two matrices of one zoom level.
MatrixSet ReadMatrixSet(const XmlElement& set)
{
    MatrixSet read;
    read.name = set.childText("Identifier");
    const std::string crs = set.childText("SupportedCRS");
    if (!IsWebMercatorCrs(crs)) {
        read.problem = "it is in " + crs + ", not EPSG:3857";
        return read;
    }
    for (const XmlElement* matrix : set.all("TileMatrix")) {
        const int zoom = ZoomOf(*matrix);
        const std::string name = matrix->childText("Identifier");
        // emplace fails on a second matrix of a zoom already read, which is refused like a matrix
        // of another layout.
        if (zoom < 0 || !read.matrixOfZoom.emplace(zoom, name).second) {
            read.problem = "its tile matrix " + name + " (line " + std::to_string(matrix->line) +
                           ") is not of the GoogleMapsCompatible layout";
            return read;
        }
    }
    // So the map of a usable set is never empty, which MatrixPlaceholder and the zoom range in
    // ReadWmtsCapabilities rely on.
    if (read.matrixOfZoom.empty()) read.problem = "it has no tile matrix";
    return read;
}

// How the template names the matrix of a zoom level: {z} when the
// identifiers are the level's number, with the same text around it when they
// all have that ("EPSG:3857:{z}"), else {matrix:...}, the identifiers of
// levels 0, 1, 2 ... in order (empty for a level the set lacks).
std::string MatrixPlaceholder(const std::map<int, std::string>& matrixOfZoom)
{
    // Needs a non-empty map; the lowest level's identifier is searched for that level's number.
    const auto& [firstZoom, firstName] = *matrixOfZoom.begin();
    const std::string number = std::to_string(firstZoom);
    // Each place the number occurs is tried, since the first may belong to fixed text: for "v2_2",
    // "v2_3", "v2_4" of levels 2 to 4, the "2" at index 1 gives before "v" and after "_2", which
    // fails for "v2_3"; the one at index 3 gives "v2_{z}", which fits all.
    for (std::size_t at = firstName.find(number); at != std::string::npos; at = firstName.find(number, at + 1)) {
        const std::string before = firstName.substr(0, at);
        const std::string after = firstName.substr(at + number.size());
        bool fits = true;
        for (const auto& [zoom, name] : matrixOfZoom)
            fits = fits && name == before + std::to_string(zoom) + after;
        // The fixed text around {z} is URL-encoded; {z} itself stays for the tile address to fill.
        if (fits) return UrlComponent(before, false) + "{z}" + UrlComponent(after, false);
    }
    std::string list;
    // The list runs from level 0 to the deepest, so position gives the zoom: a at level 1 and c at
    // level 3 give "{matrix:,a,,c}".
    for (int zoom = 0; zoom <= matrixOfZoom.rbegin()->first; ++zoom) {
        if (zoom > 0) list += ',';
        const auto found = matrixOfZoom.find(zoom);
        if (found == matrixOfZoom.end()) continue;
        // A comma inside an identifier becomes %2C so only the separators are commas.
        for (const char c : UrlComponent(found->second, false))
            list += c == ',' ? std::string("%2C") : std::string(1, c);
    }
    return "{matrix:" + list + "}";
}

// The preferred picture format of those offered: JPEG, then PNG, then WebP.
int FormatRank(const std::string& format)
{
    // Case-insensitive prefix match, so "image/png; mode=8bit" ranks as PNG; lower is preferred,
    // -1 is unusable.
    for (const auto& [name, rank] :
         {std::pair<const char*, int>{"image/jpeg", 0}, {"image/jpg", 0}, {"image/png", 1}, {"image/webp", 2}})
        if (::strncasecmp(format.c_str(), name, std::char_traits<char>::length(name)) == 0) return rank;
    return -1;
}

// The identifier of the first style with isDefault "true" in any letter case, else of the first
// style, else "default" when the layer lists none.
std::string DefaultStyle(const XmlElement& layer)
{
    const std::vector<const XmlElement*> styles = layer.all("Style");
    for (const XmlElement* style : styles)
        if (::strcasecmp(style->attribute("isDefault").c_str(), "true") == 0) return style->childText("Identifier");
    return styles.empty() ? std::string("default") : styles.front()->childText("Identifier");
}

// The GetTile address of the service for KVP requests, "" when it has none.
std::string KvpAddress(const XmlElement& root)
{
    // A Get with no GetEncoding constraint counts as KVP; one with such constraints needs "KVP"
    // among their values, and one without an href is passed over.
    const XmlElement* operations = root.child("OperationsMetadata");
    if (!operations) return std::string();
    for (const XmlElement* operation : operations->all("Operation")) {
        if (operation->attribute("name") != "GetTile") continue;
        for (const XmlElement* dcp : operation->all("DCP"))
            for (const XmlElement* http : dcp->all("HTTP"))
                for (const XmlElement* get : http->all("Get")) {
                    bool kvp = true;
                    for (const XmlElement* constraint : get->all("Constraint")) {
                        if (constraint->attribute("name") != "GetEncoding") continue;
                        kvp = false;
                        if (const XmlElement* allowed = constraint->child("AllowedValues"))
                            for (const XmlElement* value : allowed->all("Value"))
                                kvp = kvp || value->text == "KVP";
                    }
                    if (kvp && !get->attribute("href").empty()) return get->attribute("href");
                }
    }
    return std::string();
}

struct LayerValues {
    // The identifier of the chosen tile matrix set, URL-encoded where it is put in.
    std::string set;
    std::string matrix; // the placeholder
    std::string style;
    std::vector<std::pair<std::string, std::string>> dimensions; // identifier, default value
};

// A RESTful tile address with the layer's values in place of the WMTS
// names; "" and `unknown` set when it names one that has no value.
std::string RestTemplate(const std::string& resource, const LayerValues& values, std::string& unknown)
{
    // Copies the text before each {...} as is, then the value for the name inside.
    std::string url;
    std::size_t at = 0;
    for (;;) {
        const std::size_t open = resource.find('{', at);
        const std::size_t close = open == std::string::npos ? open : resource.find('}', open);
        // A '{' with no '}' after it ends the scan; it and all after it are copied unchanged.
        if (close == std::string::npos) break;
        url += resource.substr(at, open - at);
        const std::string name = resource.substr(open + 1, close - open - 1);
        auto is = [&name](const char* word) { return ::strcasecmp(name.c_str(), word) == 0; };
        if (is("TileMatrixSet"))
            url += UrlComponent(values.set, false);
        else if (is("TileMatrix"))
            url += values.matrix;
        else if (is("TileRow"))
            url += "{y}";
        else if (is("TileCol"))
            url += "{x}";
        else if (is("Style"))
            url += UrlComponent(values.style, false);
        else {
            // Any other name must be one of the layer's dimensions, the first match giving its
            // value.
            bool known = false;
            for (const auto& [dimension, value] : values.dimensions)
                if (is(dimension.c_str())) {
                    url += UrlComponent(value, false);
                    known = true;
                    break;
                }
            if (!known) {
                unknown = "{" + name + "}";
                return std::string();
            }
        }
        at = close + 1;
    }
    return url + resource.substr(at);
}

// The address gets the GetTile parameters, then one parameter per dimension with its value.
std::string KvpTemplate(std::string url, const std::string& layer, const std::string& format, const LayerValues& values)
{
    const char joint = url.find('?') == std::string::npos ? '?' : (url.back() == '?' || url.back() == '&' ? '\0' : '&');
    if (joint) url += joint;
    url += "SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=" + UrlComponent(layer, false) +
           "&STYLE=" + UrlComponent(values.style, false) + "&TILEMATRIXSET=" + UrlComponent(values.set, false) +
           "&TILEMATRIX=" + values.matrix + "&TILEROW={y}&TILECOL={x}&FORMAT=" + UrlComponent(format, true);
    for (const auto& [dimension, value] : values.dimensions)
        url += "&" + UrlComponent(dimension, false) + "=" + UrlComponent(value, false);
    return url;
}

// The first number of each corner goes to west or east, the second to south or north; nothing when
// the box or a corner is missing or unreadable.
std::optional<GeoBounds> BoundsOf(const XmlElement& layer)
{
    const XmlElement* box = layer.child("WGS84BoundingBox");
    GeoBounds bounds;
    if (!box || !ReadPair(box->childText("LowerCorner"), bounds.west, bounds.south) ||
        !ReadPair(box->childText("UpperCorner"), bounds.east, bounds.north))
        return std::nullopt;
    return bounds;
}

} // namespace

// Reads every set first, then each layer in document order; a layer that cannot be used goes to
// `unsupported` with its reason instead of failing the document.
SourceDocument ReadWmtsCapabilities(const XmlElement& root, const std::string& documentName)
{
    const XmlElement* contents = root.child("Contents");
    if (!contents) throw ImportFailure(documentName, root.line, "the capabilities have no <Contents>");
    // Sets with a problem are kept as well, so a layer linking to one can say why it is refused.
    std::map<std::string, MatrixSet> sets;
    for (const XmlElement* set : contents->all("TileMatrixSet")) {
        MatrixSet read = ReadMatrixSet(*set);
        // emplace keeps the first of two sets with one identifier.
        sets.emplace(read.name, std::move(read));
    }
    const std::string kvp = KvpAddress(root);

    SourceDocument imported;
    imported.kind = "WMTS capabilities";
    for (const XmlElement* layer : contents->all("Layer")) {
        ImportedSource source;
        source.name = layer->childText("Identifier");
        source.title = layer->childText("Title");
        source.bounds = BoundsOf(*layer);
        auto refuse = [&](const std::string& reason) { imported.unsupported.push_back({source.name, reason}); };

        LayerValues values;
        std::string setProblems;
        const MatrixSet* usable = nullptr;
        // The first usable linked set is taken; problems of the ones before it are only reported
        // when none is usable.
        for (const XmlElement* link : layer->all("TileMatrixSetLink")) {
            const std::string name = link->childText("TileMatrixSet");
            const auto found = sets.find(name);
            const std::string problem = found == sets.end() ? "it is not described" : found->second.problem;
            if (problem.empty()) {
                usable = &found->second;
                break;
            }
            setProblems += (setProblems.empty() ? "" : "; ") + name + ": " + problem;
        }
        if (!usable) {
            refuse("no tile matrix set in EPSG:3857 with the GoogleMapsCompatible layout (" +
                   (setProblems.empty() ? std::string("it links to none") : setProblems) + ")");
            continue;
        }
        values.set = usable->name;
        values.matrix = MatrixPlaceholder(usable->matrixOfZoom);
        values.style = DefaultStyle(*layer);
        // A dimension's value is its <Default>, else its first <Value>.
        for (const XmlElement* dimension : layer->all("Dimension")) {
            std::string value = dimension->childText("Default");
            if (value.empty()) value = dimension->childText("Value");
            values.dimensions.emplace_back(dimension->childText("Identifier"), value);
        }
        // The zoom range is that of the set's matrices, lowest and highest level read.
        source.minZoom = usable->matrixOfZoom.begin()->first;
        source.maxZoom = usable->matrixOfZoom.rbegin()->first;

        // RESTful addresses first, the best picture format of them.
        const XmlElement* resource = nullptr;
        // Among tile resources of a usable format the lowest rank wins; with equal ranks the first
        // listed stays.
        for (const XmlElement* candidate : layer->all("ResourceURL")) {
            const int rank = FormatRank(candidate->attribute("format"));
            if (candidate->attribute("resourceType") == "tile" && rank >= 0 &&
                (!resource || rank < FormatRank(resource->attribute("format"))))
                resource = candidate;
        }
        if (resource) {
            std::string unknown;
            source.urlTemplate = RestTemplate(resource->attribute("template"), values, unknown);
            // A RESTful address with an unfillable name refuses the layer; the KVP address is not
            // tried instead.
            if (source.urlTemplate.empty()) {
                refuse("its tile address holds " + unknown + ", which has no value (line " +
                       std::to_string(resource->line) + ")");
                continue;
            }
        } else {
            // Without a RESTful address, the layer's best-ranked <Format> goes into a KVP request.
            std::string format;
            for (const XmlElement* offered : layer->all("Format"))
                if (FormatRank(offered->text) >= 0 &&
                    (format.empty() || FormatRank(offered->text) < FormatRank(format)))
                    format = offered->text;
            if (kvp.empty() || format.empty()) {
                refuse(kvp.empty() ? "it has no RESTful tile address and the service no KVP GetTile"
                                   : "it offers no JPEG, PNG or WebP tiles");
                continue;
            }
            source.urlTemplate = KvpTemplate(kvp, source.name, format, values);
        }
        imported.sources.push_back(std::move(source));
    }
    // Only a document with no <Layer> fails; layers that were all refused come back in
    // `unsupported`.
    if (imported.sources.empty() && imported.unsupported.empty())
        throw ImportFailure(documentName, contents->line, "the capabilities list no layer");
    return imported;
}

} // namespace tessaro
