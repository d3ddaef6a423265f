// TileJSON: {"tiles": [...], "scheme": "xyz" | "tms", "minzoom", "maxzoom",
// "bounds": [west, south, east, north]}.
#include "SourceFormats.h"

// Qt
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>

namespace tessaro {

namespace {

constexpr int kDeepestZoom = 30;

long long LineAtOffset(const std::string& bytes, long long offset)
{
    const auto end = bytes.begin() + std::clamp<long long>(offset, 0, static_cast<long long>(bytes.size()));
    return 1 + std::count(bytes.begin(), end, '\n');
}

// Where a key is first written; line 1 when it is not.
long long LineOfKey(const std::string& bytes, const char* key)
{
    const std::size_t at = bytes.find("\"" + std::string(key) + "\"");
    return at == std::string::npos ? 1 : LineAtOffset(bytes, static_cast<long long>(at));
}

// A missing or non-number value reads as -1 and is refused. Fractions and levels above 30 are
// refused too, so 12.5 or 31 give no zoom, while 0 and 30 pass.
std::optional<int> ZoomValue(const QJsonValue& value)
{
    const double zoom = value.toDouble(-1);
    if (zoom < 0 || zoom > kDeepestZoom || zoom != std::floor(zoom)) return std::nullopt;
    return static_cast<int>(zoom);
}

// Several addresses of one service differ only in a host name part, which
// is what the sub-domains of a template are; any other difference keeps the
// first address alone.
void SetTemplate(const std::vector<std::string>& urls, ImportedSource& source)
{
    // The first address stays the template unless every address differs only in one host-name
    // part.
    source.urlTemplate = urls.front();
    if (urls.size() < 2) return;
    std::size_t prefix = urls.front().size();
    std::size_t shortest = urls.front().size();
    for (const std::string& url : urls) {
        // The prefix becomes the longest start that every address shares with the first one.
        prefix = std::min<std::size_t>(
            prefix,
            std::mismatch(url.begin(), url.end(), urls.front().begin(), urls.front().end()).first - url.begin());
        shortest = std::min(shortest, url.size());
    }
    // The suffix grows while every address ends alike. It is capped at shortest minus prefix, so
    // the prefix and suffix never overlap in the shortest address.
    std::size_t suffix = 0;
    while (suffix < shortest - prefix && std::all_of(urls.begin(), urls.end(), [&](const std::string& url) {
               return url[url.size() - 1 - suffix] == urls.front()[urls.front().size() - 1 - suffix];
           }))
        ++suffix;
    std::string subdomains;
    for (const std::string& url : urls) {
        const std::string part = url.substr(prefix, url.size() - prefix - suffix);
        // Some cases mean the addresses differ in more than a host-name part: an empty part
        // (duplicate addresses, or one address that is the start of another), or a part holding a
        // slash, brace, comma or space. In those cases the first address is kept alone.
        if (part.empty() || part.find_first_of("/{}, ") != std::string::npos) return;
        subdomains += (subdomains.empty() ? "" : ",") + part;
    }
    source.urlTemplate = urls.front().substr(0, prefix) + "{s}" + urls.front().substr(urls.front().size() - suffix);
    source.subdomains = subdomains;
}

} // namespace

SourceDocument ReadTileJson(const std::string& bytes, const std::string& documentName)
{
    QJsonParseError error{};
    const QJsonDocument json =
        QJsonDocument::fromJson(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())), &error);
    // A syntax error is reported on the line that holds Qt's error offset.
    if (error.error != QJsonParseError::NoError)
        throw ImportFailure(documentName, LineAtOffset(bytes, error.offset),
                            "not valid JSON: " + error.errorString().toStdString());
    // If the top level is not an object, this gives an empty object, and the import then fails
    // below for lacking "tiles".
    const QJsonObject document = json.object();
    const QJsonArray tiles = document.value(QStringLiteral("tiles")).toArray();
    std::vector<std::string> urls;
    for (const QJsonValue& tile : tiles)
        if (tile.isString() && !tile.toString().trimmed().isEmpty())
            urls.push_back(tile.toString().trimmed().toStdString());
    // Every entry must be a non-blank string. One bad entry rejects the whole document rather than
    // being skipped.
    if (urls.empty() || urls.size() != static_cast<std::size_t>(tiles.size()))
        throw ImportFailure(documentName, LineOfKey(bytes, "tiles"),
                            "a TileJSON document needs \"tiles\", a list of tile addresses");

    ImportedSource source;
    source.name = document.value(QStringLiteral("name")).toString().toStdString();
    SetTemplate(urls, source);
    // A missing scheme counts as xyz.
    const QString scheme = document.value(QStringLiteral("scheme")).toString(QStringLiteral("xyz"));
    if (scheme == QLatin1String("tms")) {
        // Rows counted from the south.
        for (std::size_t at = 0; (at = source.urlTemplate.find("{y}", at)) != std::string::npos; at += 4)
            source.urlTemplate.replace(at, 3, "{-y}");
    } else if (scheme != QLatin1String("xyz")) {
        throw ImportFailure(documentName, LineOfKey(bytes, "scheme"),
                            "the scheme \"" + scheme.toStdString() + "\" is neither xyz nor tms");
    }
    // An absent or invalid zoom leaves that level unset instead of failing the import.
    source.minZoom = ZoomValue(document.value(QStringLiteral("minzoom")));
    source.maxZoom = ZoomValue(document.value(QStringLiteral("maxzoom")));
    const QJsonArray bounds = document.value(QStringLiteral("bounds")).toArray();
    // Bounds are taken only when they are exactly four numbers, in the order west, south, east,
    // north. Anything else leaves them unset.
    if (bounds.size() == 4 &&
        std::all_of(bounds.begin(), bounds.end(), [](const QJsonValue& v) { return v.isDouble(); }))
        source.bounds =
            GeoBounds{bounds[0].toDouble(), bounds[1].toDouble(), bounds[2].toDouble(), bounds[3].toDouble()};

    SourceDocument imported;
    imported.kind = "TileJSON";
    imported.sources.push_back(std::move(source));
    return imported;
}

} // namespace tessaro
