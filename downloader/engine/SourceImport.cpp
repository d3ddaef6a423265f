#include "SourceImport.h"

#include "Conversions.h"
#include "DocumentFetch.h"
#include "FileIo.h"
#include "SourceFormats.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace tessaro {

ImportError ImportFailure(const std::string& document, long long line, const std::string& what)
{
    return ImportError(document + (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": " + what);
}

std::string UrlComponent(const std::string& text, bool keepSlash)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // An escape already written stays as it is.
        const bool escape = c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                            std::isxdigit(static_cast<unsigned char>(text[i + 2]));
        if (std::isalnum(c) || std::strchr("-._~:@!$'()*+,;=", c) || (keepSlash && c == '/') || escape)
            encoded += static_cast<char>(c);
        else
            encoded += std::string{'%', kHex[c >> 4], kHex[c & 15]};
    }
    return encoded;
}

bool ReadNumber(const std::string& text, double& value)
{
    return TryStrToFloat(text, value);
}

bool IsWebMercatorCrs(const std::string& crs)
{
    const std::size_t cut = crs.find_last_of(":/");
    const std::string code = cut == std::string::npos ? crs : crs.substr(cut + 1);
    const std::string authority = crs.substr(0, cut == std::string::npos ? 0 : cut);
    if (authority.empty() ||
        (::strcasestr(authority.c_str(), "EPSG") == nullptr && ::strcasestr(authority.c_str(), "ESRI") == nullptr))
        return false;
    return code == "3857" || code == "900913" || code == "3785" || code == "102100" || code == "102113";
}

std::string LoadSourceDocument(const std::string& location)
{
    const bool address =
        ::strncasecmp(location.c_str(), "http://", 7) == 0 || ::strncasecmp(location.c_str(), "https://", 8) == 0;
    if (address) {
        FetchedDocument fetched = FetchDocument(location, kMaxImportBytes, kImportSeconds);
        if (fetched.failure.empty()) return std::move(fetched.body);
        if (fetched.failure == "too large") throw ImportError(location + ": larger than 8 MB");
        if (fetched.failure == "time-out")
            throw ImportError(location + ": no whole answer within " + std::to_string(kImportSeconds) + " seconds");
        throw ImportError(location + ": " + fetched.failure);
    }
    std::string bytes;
    switch (ReadFileUpTo(location, kMaxImportBytes, bytes)) {
    case FileRead::Read:
        return bytes;
    case FileRead::TooLarge:
        throw ImportError(location + ": larger than 8 MB");
    default:
        throw ImportError(location + ": no readable file of that name");
    }
}

SourceDocument ReadSourceDocument(const std::string& bytes, const std::string& documentName)
{
    if (bytes.size() > kMaxImportBytes) throw ImportError(documentName + ": larger than 8 MB");
    std::size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    start = bytes.find_first_not_of(" \t\r\n", start);
    SourceDocument document;
    if (start != std::string::npos && (bytes[start] == '{' || bytes[start] == '[')) {
        document = ReadTileJson(bytes, documentName);
    } else {
        const XmlElement root = ReadXmlDocument(bytes, documentName);
        if (root.name == "qgsXYZTilesConnections")
            document = ReadQgisConnections(root, documentName);
        else if (root.name == "GDAL_WMS")
            document = ReadGdalWms(root, documentName);
        else if (root.name == "Capabilities")
            document = ReadWmtsCapabilities(root, documentName);
        else
            throw ImportFailure(documentName, root.line,
                                "a <" + root.name +
                                    "> document cannot be imported; TileJSON, QGIS XYZ connections, GDAL WMS "
                                    "service descriptions and WMTS capabilities can");
    }
    if (document.sources.empty()) {
        std::string reasons;
        for (const UnsupportedLayer& layer : document.unsupported)
            reasons += (reasons.empty() ? "" : "; ") + layer.name + ": " + layer.reason;
        throw ImportError(documentName + ": no layer can be fetched as tiles (" + reasons + ")");
    }
    return document;
}

const ImportedSource* FindSource(const SourceDocument& document, const std::string& name)
{
    if (name.empty()) return document.sources.size() == 1 ? &document.sources.front() : nullptr;
    for (const auto& matches :
         {+[](const ImportedSource&s, const std::string&n) { return s.name == n; },
          +[](const ImportedSource&s, const std::string&n) { return s.title == n; },
          +[](const ImportedSource&s, const std::string&n) { return ::strcasecmp(s.name.c_str(), n.c_str()) == 0; }})
        for (const ImportedSource& source : document.sources)
            if (matches(source, name)) return &source;
    return nullptr;
}

TileSource WithImported(TileSource current, const ImportedSource& imported)
{
    current.urlTemplate = imported.urlTemplate;
    current.subdomains = imported.subdomains;
    current.userAgent = imported.userAgent;
    current.referer = imported.referer;
    return current;
}

std::string CoverageText(const ImportedSource& imported)
{
    std::string text;
    if (imported.minZoom || imported.maxZoom)
        text = "zoom " + (imported.minZoom ? IntToStr(*imported.minZoom) : std::string("0")) + " to " +
               (imported.maxZoom ? IntToStr(*imported.maxZoom) : std::string("?"));
    if (imported.bounds)
        text += (text.empty() ? "" : ", ") + std::string("west ") + FloatToStr(imported.bounds->west) + ", south " +
                FloatToStr(imported.bounds->south) + ", east " + FloatToStr(imported.bounds->east) + ", north " +
                FloatToStr(imported.bounds->north);
    return text;
}

} // namespace tessaro
