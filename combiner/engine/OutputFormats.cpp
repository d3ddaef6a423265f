/*
 * Keeps the table of output kinds and finds a name's kind by its suffix, ignoring letter case. The
 * table is built once, on first use, and then only read; the BMP entry has no writer functions,
 * which is what bands() tests. OutputFormatOfName looks only at map-file kinds and falls back to
 * the first entry. WithProductSuffix cuts any known suffix before appending the chosen kind's
 * first one.
 */
#include "OutputFormats.h"

#include "MapFileWriters.h"

#include <algorithm>
#include <cctype>

namespace tessaro {

namespace {

std::string Lower(std::string text)
{
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The suffix of any kind that the name ends in (lower case), or "".
std::string ProductSuffixOf(const std::string& name)
{
    const std::string lower = Lower(name);
    std::string found;
    // Every kind's suffixes are tried, BMP included; if several match, the longest is kept.
    for (const OutputFormat& format : OutputFormats())
        for (const std::string& suffix : format.suffixes)
            if (EndsWith(lower, suffix) && suffix.size() > found.size()) found = suffix;
    return found;
}

} // namespace

const std::vector<OutputFormat>& OutputFormats()
{
    static const std::vector<OutputFormat> formats = {
        {"BMP bands", "Bmp file (*.bmp)", {".bmp"}, "BMP bands, each with its number before .bmp"},
        {"GeoTIFF (COG)",
         "GeoTIFF (*.tif *.tiff)",
         {".tif", ".tiff"},
         "one Cloud Optimized GeoTIFF",
         EstimatedGeoTiffBytes,
         WriteGeoTiff,
         GeoTiffLevelsLine},
        {"MBTiles",
         "MBTiles (*.mbtiles)",
         {".mbtiles"},
         "an MBTiles file",
         EstimatedTileDatabaseBytes,
         WriteMbTiles,
         TileDatabaseLevelsLine},
        {"GeoPackage",
         "GeoPackage (*.gpkg)",
         {".gpkg"},
         "a GeoPackage",
         EstimatedTileDatabaseBytes,
         WriteGeoPackage,
         TileDatabaseLevelsLine},
    };
    return formats;
}

const OutputFormat& OutputFormatOfName(const std::string& name)
{
    const std::string lower = Lower(name);
    for (const OutputFormat& format : OutputFormats())
        if (!format.bands())
            for (const std::string& suffix : format.suffixes)
                if (EndsWith(lower, suffix)) return format;
    // BMP bands are the first entry, so names such as "map.bmp" or "map" end up here.
    return OutputFormats().front();
}

std::string WithProductSuffix(const std::string& name, const OutputFormat& format)
{
    if (name.empty()) return name;
    // E.g. "Area.TIF" with MBTiles becomes "Area" + ".mbtiles", and "area" with no known suffix
    // just gets ".mbtiles" appended.
    return name.substr(0, name.size() - ProductSuffixOf(name).size()) + format.suffixes.front();
}

} // namespace tessaro
