// A QGIS XYZ connections export: <qgsXYZTilesConnections> with one
// <xyztiles name url zmin zmax referer .../> a connection.
#include "SourceFormats.h"

namespace tessaro {

namespace {

std::optional<int> Zoom(const std::string& text)
{
    double zoom = 0;
    if (!ReadNumber(text, zoom) || zoom < 0 || zoom > 30 || zoom != static_cast<int>(zoom)) return std::nullopt;
    return static_cast<int>(zoom);
}

// QGIS may keep the braces of the placeholders escaped.
std::string WithBraces(std::string url)
{
    for (const auto& [escaped, brace] :
         {std::pair<const char*, char>{"%7B", '{'}, {"%7b", '{'}, {"%7D", '}'}, {"%7d", '}'}})
        for (std::size_t at = 0; (at = url.find(escaped, at)) != std::string::npos;)
            url.replace(at, 3, 1, brace);
    return url;
}

} // namespace

SourceDocument ReadQgisConnections(const XmlElement& root, const std::string& documentName)
{
    SourceDocument imported;
    imported.kind = "QGIS XYZ connections";
    for (const XmlElement* connection : root.all("xyztiles")) {
        ImportedSource source;
        source.name = connection->attribute("name");
        source.urlTemplate = WithBraces(connection->attribute("url"));
        // Newer exports name it "http-header:referer", older ones "referer".
        source.referer = connection->attribute("referer");
        source.minZoom = Zoom(connection->attribute("zmin"));
        source.maxZoom = Zoom(connection->attribute("zmax"));
        if (source.urlTemplate.empty())
            imported.unsupported.push_back(
                {source.name, "it has no tile address (line " + std::to_string(connection->line) + ")"});
        else
            imported.sources.push_back(std::move(source));
    }
    if (imported.sources.empty() && imported.unsupported.empty())
        throw ImportFailure(documentName, root.line, "the export holds no XYZ connection");
    return imported;
}

} // namespace tessaro
