// A GDAL WMS service description: <GDAL_WMS> with a <Service name="TMS">
// (tile addresses with ${z} ${x} ${y}) or <Service name="WMS"> (GetMap), a
// <DataWindow> and optional <UserAgent> and <Referer>.
#include "SourceFormats.h"

#include <cmath>
#include <strings.h>

namespace tessaro {

namespace {

bool SameWord(const std::string& a, const char* b)
{
    return ::strcasecmp(a.c_str(), b) == 0;
}

// Gives `otherwise` when there is no parent or no such child, but NaN when the child is there and
// unreadable; NaN fails every range test its callers make, written as negated comparisons.
double NumberOr(const XmlElement* parent, const char* name, double otherwise)
{
    double value = otherwise;
    if (parent && parent->child(name) && !ReadNumber(parent->childText(name), value)) return std::nan("");
    return value;
}

void Replace(std::string& text, const std::string& from, const std::string& to)
{
    // Stepping past the inserted text keeps a replacement that itself holds `from` from being
    // scanned again.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// The TMS mini-driver: level n of the service has TileCountX x TileCountY
// tiles times 2^n, so a service whose level 0 is 2^k tiles wide over the
// world asks for level z - k where the map has zoom z.
void ReadTms(const XmlElement& root, const XmlElement& service, const std::string& documentName, ImportedSource& source)
{
    const XmlElement* window = root.child("DataWindow");
    // Errors about the window point at its line, or at the root's when there is none.
    const long long line = window ? window->line : root.line;
    // The defaults are degrees, so a missing DataWindow or a missing edge fails the metre check
    // below.
    const double edges[] = {NumberOr(window, "UpperLeftX", -180), NumberOr(window, "UpperLeftY", 90),
                            NumberOr(window, "LowerRightX", 180), NumberOr(window, "LowerRightY", -90)};
    const double expected[] = {-kWebMercatorEdge, kWebMercatorEdge, kWebMercatorEdge, -kWebMercatorEdge};
    // Each edge must lie within 1 metre of the EPSG:3857 world edge.
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(edges[i] - expected[i]) < 1.0))
            throw ImportFailure(documentName, line,
                                "the data window is not the whole EPSG:3857 world "
                                "(-20037508.34, 20037508.34 to 20037508.34, -20037508.34)");
    const std::string projection = root.childText("Projection");
    if (!projection.empty() && !IsWebMercatorCrs(projection))
        throw ImportFailure(documentName, root.child("Projection")->line,
                            "the projection " + projection + " is not EPSG:3857");

    const double countX = NumberOr(window, "TileCountX", 1);
    const double countY = NumberOr(window, "TileCountY", 1);
    int offset = 0;
    // offset becomes log2 of TileCountX: 4 gives 2 and 256 gives 8. The loop stops at 8, so a
    // wider or non-power count such as 3 (offset 2, 4 ≠ 3) fails the test below.
    while (offset < 8 && (1 << offset) < countX)
        ++offset;
    if (!(countX == (1 << offset)) || !(countY >= 1) || countY != std::floor(countY))
        throw ImportFailure(documentName, line, "level 0 must be 1, 2, 4 ... tiles wide (TileCountX)");
    std::string yOrigin = window ? window->childText("YOrigin") : std::string();
    // Any YOrigin other than "top" in any case, including none, counts rows from the bottom, which
    // the template writes as {-y}.
    const bool fromTop = SameWord(yOrigin, "top");
    if (!fromTop && countY != countX)
        throw ImportFailure(documentName, line,
                            "rows counted from the bottom need as many tiles down as across at level 0 "
                            "(TileCountY as TileCountX)");
    const double level = NumberOr(window, "TileLevel", -1);
    // Example: TileLevel 18 with TileCountX 2 gives maxZoom 19; a missing, fractional or
    // out-of-range level leaves maxZoom as it was.
    if (level >= 0 && level == std::floor(level) && level <= 30) source.maxZoom = static_cast<int>(level) + offset;

    std::string url = service.childText("ServerUrl");
    if (url.empty()) throw ImportFailure(documentName, service.line, "the TMS service has no <ServerUrl>");
    // A ServerUrl with no placeholder at all gets the standard TMS path appended.
    if (url.find("${") == std::string::npos) url += "${version}/${layer}/${z}/${x}/${y}.${format}";
    const std::string version = service.childText("Version");
    const std::string format = service.childText("Format");
    Replace(url, "${version}", version.empty() ? "1.0.0" : version);
    Replace(url, "${layer}", service.childText("Layer"));
    Replace(url, "${format}", format.empty() ? "jpg" : format);
    Replace(url, "${x}", "{x}");
    Replace(url, "${y}", fromTop ? "{y}" : "{-y}");
    // Example: offset 1 writes "{z-1}", so map zoom 5 asks the service for its level 4.
    Replace(url, "${z}", offset == 0 ? "{z}" : "{z-" + std::to_string(offset) + "}");
    // Any placeholder still left is one this template has no value for, and it is quoted in the
    // error.
    const std::size_t left = url.find("${");
    if (left != std::string::npos)
        throw ImportFailure(documentName, service.line,
                            "the TMS address holds " + url.substr(left, url.find('}', left) - left + 1) +
                                ", which has no value here");
    source.urlTemplate = url;
}

// The WMS mini-driver: one GetMap request a tile, its box in the map's own
// metres ({bbox}); WMS 1.3.0 in EPSG:4326 wants latitude first ({bbox4326}).
void ReadWms(const XmlElement& service, const std::string& documentName, ImportedSource& source)
{
    std::string url = service.childText("ServerUrl");
    if (url.empty()) throw ImportFailure(documentName, service.line, "the WMS service has no <ServerUrl>");
    const std::string version = service.childText("Version").empty() ? "1.1.1" : service.childText("Version");
    // Only versions starting with "1.3" name the system with CRS; the others use SRS.
    const bool crsKey = version.compare(0, 3, "1.3") == 0;
    std::string crs = service.childText(crsKey ? "CRS" : "SRS");
    // This default is refused below unless the version is 1.3, which alone can take EPSG:4326.
    if (crs.empty()) crs = "EPSG:4326";
    std::string box;
    if (IsWebMercatorCrs(crs))
        box = "{bbox}";
    else if (crsKey && SameWord(crs, "EPSG:4326"))
        box = "{bbox4326}";
    else
        throw ImportFailure(documentName, service.line,
                            "the WMS asks for " + crs + " (WMS " + version +
                                "); tiles can be asked in EPSG:3857, or in EPSG:4326 with WMS 1.3.0");
    const std::string order = service.childText("BBoxOrder");
    if (!order.empty() && order != "xyXY")
        throw ImportFailure(documentName, service.child("BBoxOrder")->line,
                            "the box order " + order + " cannot be imported; xyXY can");
    const std::string format =
        service.childText("ImageFormat").empty() ? "image/jpeg" : service.childText("ImageFormat");
    // '?' when the URL has no query; nothing when it already ends in '?' or '&'; otherwise '&'.
    // Example: "…/wms?map=a" gets '&'.
    const char joint = url.find('?') == std::string::npos ? '?' : (url.back() == '?' || url.back() == '&' ? '\0' : '&');
    if (joint) url += joint;
    // WIDTH and HEIGHT stay 256, matching the block size that ReadGdalWms demands.
    url += "SERVICE=WMS&REQUEST=GetMap&VERSION=" + UrlComponent(version, false) +
           "&LAYERS=" + UrlComponent(service.childText("Layers"), false) +
           "&STYLES=" + UrlComponent(service.childText("Styles"), false) + (crsKey ? "&CRS=" : "&SRS=") +
           UrlComponent(crs, false) + "&BBOX=" + box + "&WIDTH=256&HEIGHT=256&FORMAT=" + UrlComponent(format, true);
    if (SameWord(service.childText("Transparent"), "TRUE")) url += "&TRANSPARENT=TRUE";
    source.urlTemplate = url;
}

} // namespace

SourceDocument ReadGdalWms(const XmlElement& root, const std::string& documentName)
{
    const XmlElement* service = root.child("Service");
    if (!service) throw ImportFailure(documentName, root.line, "the description has no <Service>");
    // A missing block size, or exactly "256", passes; any other text, even a different spelling of
    // the same number, is refused.
    for (const char* size : {"BlockSizeX", "BlockSizeY"}) {
        const std::string pixels = root.childText(size);
        if (!pixels.empty() && pixels != "256")
            throw ImportFailure(documentName, root.child(size)->line,
                                std::string("tiles of ") + pixels + " pixels (" + size +
                                    ") cannot be imported; tiles are 256 pixels square");
    }
    ImportedSource source;
    const std::string driver = service->attribute("name");
    // Driver names are matched without regard to case.
    if (SameWord(driver, "TMS"))
        ReadTms(root, *service, documentName, source);
    else if (SameWord(driver, "WMS"))
        ReadWms(*service, documentName, source);
    else
        throw ImportFailure(documentName, service->line,
                            "the GDAL mini-driver \"" + driver + "\" cannot be imported; TMS and WMS can");
    // TMS names its layer Layer and WMS names them Layers; Layer wins when both are present.
    source.name = service->childText("Layer").empty() ? service->childText("Layers") : service->childText("Layer");
    // UserAgent and Referer are read from the root, not from the Service element.
    source.userAgent = root.childText("UserAgent");
    source.referer = root.childText("Referer");

    SourceDocument imported;
    imported.kind = "GDAL WMS";
    imported.sources.push_back(std::move(source));
    return imported;
}

} // namespace tessaro
