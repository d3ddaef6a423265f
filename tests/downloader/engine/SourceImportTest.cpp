// Tile source definitions from elsewhere: what each kind of document gives,
// that the templates fetch the very tiles of the plain XYZ form from the
// local tile service, and that hostile documents are refused with their
// name and line.
#include "SourceImport.h"

#include "Sandbox.h"
#include "TileProbe.h"
#include "TileServerProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace tessaro;
using namespace tessaro::test;

namespace {

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// A GoogleMapsCompatible tile matrix set of levels `first` to `last`, its
// matrices called by `names`.
std::string MercatorSet(const std::string& name, int first, int last, const std::vector<std::string>& names)
{
    // Emits one TileMatrix per level from `first` to `last` and names level z with names[z -
    // first], so `names` needs last - first + 1 entries.
    std::string set =
        "<TileMatrixSet><ows:Identifier>" + name + "</ows:Identifier><ows:SupportedCRS>EPSG:3857</ows:SupportedCRS>\n";
    for (int zoom = first; zoom <= last; ++zoom) {
        // A level z matrix is 2^z tiles each way, and the scale denominator is divided by that
        // same count: level 0 gives 1 × 1 and level 2 gives 4 × 4, at a quarter of level 0's
        // denominator.
        const long long tiles = 1LL << zoom;
        set += "<TileMatrix><ows:Identifier>" + names[static_cast<std::size_t>(zoom - first)] +
               "</ows:Identifier><ScaleDenominator>" + std::to_string(559082264.0287178 / static_cast<double>(tiles)) +
               "</ScaleDenominator><TopLeftCorner>-20037508.34 20037508.34</TopLeftCorner><TileWidth>256</TileWidth>"
               "<TileHeight>256</TileHeight><MatrixWidth>" +
               std::to_string(tiles) + "</MatrixWidth><MatrixHeight>" + std::to_string(tiles) +
               "</MatrixHeight></TileMatrix>\n";
    }
    return set + "</TileMatrixSet>\n";
}

std::string Capabilities(const std::string& layer, const std::string& set)
{
    // The only GetTile endpoint is a KVP one whose address already carries a query, which is why
    // the KVP case expects its parameters appended with & after it.
    return "<?xml version=\"1.0\"?>\n<Capabilities xmlns=\"http://www.opengis.net/wmts/1.0\" "
           "xmlns:ows=\"http://www.opengis.net/ows/1.1\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n"
           "<ows:OperationsMetadata><ows:Operation name=\"GetTile\"><ows:DCP><ows:HTTP>"
           "<ows:Get xlink:href=\"https://wmts.example.org/service?map=ortho\"><ows:Constraint name=\"GetEncoding\">"
           "<ows:AllowedValues><ows:Value>KVP</ows:Value></ows:AllowedValues></ows:Constraint></ows:Get>"
           "</ows:HTTP></ows:DCP></ows:Operation></ows:OperationsMetadata>\n<Contents>\n" +
           layer + set + "</Contents>\n</Capabilities>\n";
}

std::string Layer(const std::string& name, const std::string& set, const std::string& resource)
{
    // Every layer has the title Orthophoto and the default style natural, and lists image/png
    // before image/jpeg. The cases expect natural in place of {Style}, and
    // WmtsKvpWhenThereIsNoRestfulAddress finds its layer by this title rather than by the
    // identifier.
    return "<Layer><ows:Title>Orthophoto</ows:Title><ows:Identifier>" + name +
           "</ows:Identifier><Style isDefault=\"true\"><ows:Identifier>natural</ows:Identifier></Style>"
           "<Format>image/png</Format><Format>image/jpeg</Format><TileMatrixSetLink><TileMatrixSet>" +
           set + "</TileMatrixSet></TileMatrixSetLink>" + resource + "</Layer>\n";
}

// A RESTful tile address with five WMTS placeholders. The cases expect {Style} and {TileMatrixSet}
// to be filled in, {TileMatrix} to become {z} or a matrix list, and {TileRow} and {TileCol} to
// become {y} and {x}.
const char kRest[] =
    "<ResourceURL format=\"image/jpeg\" resourceType=\"tile\" "
    "template=\"https://wmts.example.org/{Style}/{TileMatrixSet}/{TileMatrix}/{TileRow}/{TileCol}.jpg\"/>";

std::string GdalTms(const std::string& service, const std::string& window, const std::string& more = "")
{
    // The data window spans the full square of ±20037508.34 on both axes. `window` adds the level
    // and layout inside it, and `more` adds elements after BlockSizeX, such as UserAgent and
    // Referer.
    return "<GDAL_WMS>\n  <Service name=\"TMS\">" + service +
           "</Service>\n  <DataWindow>\n    <UpperLeftX>-20037508.34</UpperLeftX><UpperLeftY>20037508.34</UpperLeftY>\n"
           "    <LowerRightX>20037508.34</LowerRightX><LowerRightY>-20037508.34</LowerRightY>\n" +
           window + "\n  </DataWindow>\n  <Projection>EPSG:3857</Projection>\n  <BlockSizeX>256</BlockSizeX>" + more +
           "\n</GDAL_WMS>\n";
}

// What one document must give: empty text for a field it leaves out and nullopt for a zoom it does
// not bound; `layer` is left empty for the documents that hold one source.
struct TemplateCase {
    const char* name;
    std::string document;
    const char* layer;
    const char* urlTemplate;
    const char* subdomains;
    const char* userAgent;
    const char* referer;
    std::optional<int> minZoom;
    std::optional<int> maxZoom;
};

// gtest prints a parameter through this, so a failure shows the case name rather than the whole
// document.
std::ostream& operator<<(std::ostream& out, const TemplateCase& c)
{
    return out << c.name;
}

class ImportedTemplate : public testing::TestWithParam<TemplateCase> {};

TEST_P(ImportedTemplate, FillsTheFieldsTheDocumentGives)
{
    const TemplateCase& c = GetParam();
    // The second argument is the name the document is reported under, as the refusal messages
    // further down show.
    const SourceDocument document = ReadSourceDocument(c.document, "source");
    const ImportedSource* source = FindSource(document, c.layer);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->urlTemplate, c.urlTemplate);
    EXPECT_EQ(source->subdomains, c.subdomains);
    EXPECT_EQ(source->userAgent, c.userAgent);
    EXPECT_EQ(source->referer, c.referer);
    EXPECT_EQ(source->minZoom, c.minZoom);
    EXPECT_EQ(source->maxZoom, c.maxZoom);
}

// TMS row order turns {y} into {-y}. TileJSON hosts differing only in their first label fold into
// {s} with subdomains "a,b", and GDAL's ${z} becomes {z}. A GDAL TMS address without a path gets
// 1.0.0/<layer>/{z}/{x}/{-y}.<format>. A level 0 two tiles wide shifts to {z-1} and raises the
// maximum zoom from 17 to 18. WMS gives {bbox} for EPSG:3857, and {bbox4326} for EPSG:4326 with
// 1.3.0, with the layer's space escaped as %20. WMTS matrix names equal to the level become {z};
// text around the level stays around {z}; other names are listed per zoom.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ImportedTemplate,
    testing::Values(
        TemplateCase{"TileJsonHostsBecomeSubdomains",
                     R"({"tilejson": "3.0.0", "name": "Ortho", "minzoom": 3, "maxzoom": 17,
                         "tiles": ["https://a.tiles.example.org/ortho/{z}/{x}/{y}.jpg",
                                   "https://b.tiles.example.org/ortho/{z}/{x}/{y}.jpg"]})",
                     "", "https://{s}.tiles.example.org/ortho/{z}/{x}/{y}.jpg", "a,b", "", "", 3, 17},
        TemplateCase{
            "TileJsonTmsCountsRowsFromTheSouth",
            "\xEF\xBB\xBF{\"scheme\": \"tms\", \"tiles\": [\"https://tms.example.net/1.0.0/sat/{z}/{x}/{y}.jpg\"]}", "",
            "https://tms.example.net/1.0.0/sat/{z}/{x}/{-y}.jpg", "", "", "", std::nullopt, std::nullopt},
        TemplateCase{"QgisConnectionChosenByName",
                     "<!DOCTYPE connections>\n<qgsXYZTilesConnections version=\"1.0\">\n"
                     "  <xyztiles name=\"Streets\" url=\"https://streets.example.com/{z}/{x}/{y}.png\" zmin=\"0\" "
                     "zmax=\"19\"/>\n"
                     "  <xyztiles name=\"Survey 2021\" url=\"https://survey.example.com/tiles?l=2021&amp;z={z}&amp;"
                     "x={x}&amp;y={-y}\" zmin=\"6\" zmax=\"18\" http-header:referer=\"https://survey.example.com/\" "
                     "username=\"\" password=\"\"/>\n</qgsXYZTilesConnections>\n",
                     "Survey 2021", "https://survey.example.com/tiles?l=2021&z={z}&x={x}&y={-y}", "", "",
                     "https://survey.example.com/", 6, 18},
        TemplateCase{"GdalTmsRowsFromTheTop",
                     GdalTms("<ServerUrl>https://tiles.example.org/aerial/${z}/${y}/${x}.jpg</ServerUrl>",
                             "<TileLevel>19</TileLevel><TileCountX>1</TileCountX><TileCountY>1</TileCountY>"
                             "<YOrigin>top</YOrigin>",
                             "<UserAgent>Survey/1.0 (me@example.org)</UserAgent><Referer>https://example.org/map"
                             "</Referer>"),
                     "", "https://tiles.example.org/aerial/{z}/{y}/{x}.jpg", "", "Survey/1.0 (me@example.org)",
                     "https://example.org/map", std::nullopt, 19},
        TemplateCase{"GdalTmsDefaultLayoutCountsRowsFromTheBottom",
                     GdalTms("<ServerUrl>https://maps.example.net/tms/</ServerUrl><Layer>photo</Layer>"
                             "<Format>jpeg</Format>",
                             "<TileLevel>16</TileLevel>"),
                     "", "https://maps.example.net/tms/1.0.0/photo/{z}/{x}/{-y}.jpeg", "", "", "", std::nullopt, 16},
        TemplateCase{"GdalTmsLevelZeroTwoTilesWideIsOneZoomOff",
                     GdalTms("<ServerUrl>https://maps.example.net/tms/1.0.0/photo/${z}/${x}/${y}.jpg</ServerUrl>",
                             "<TileLevel>17</TileLevel><TileCountX>2</TileCountX><TileCountY>2</TileCountY>"),
                     "", "https://maps.example.net/tms/1.0.0/photo/{z-1}/{x}/{-y}.jpg", "", "", "", std::nullopt, 18},
        TemplateCase{"GdalWmsInMetres",
                     "<GDAL_WMS><Service name=\"WMS\"><Version>1.1.1</Version>"
                     "<ServerUrl>https://wms.example.org/ows?</ServerUrl><SRS>EPSG:3857</SRS>"
                     "<ImageFormat>image/jpeg</ImageFormat><Layers>ortho%2Croads</Layers></Service>"
                     "<UserAgent>Survey/1.0</UserAgent></GDAL_WMS>",
                     "",
                     "https://wms.example.org/ows?SERVICE=WMS&REQUEST=GetMap&VERSION=1.1.1&LAYERS=ortho%2Croads&"
                     "STYLES=&SRS=EPSG:3857&BBOX={bbox}&WIDTH=256&HEIGHT=256&FORMAT=image/jpeg",
                     "", "Survey/1.0", "", std::nullopt, std::nullopt},
        TemplateCase{
            "GdalWms13InDegreesLatitudeFirst",
            "<GDAL_WMS><Service name=\"WMS\"><Version>1.3.0</Version>"
            "<ServerUrl>https://wms.example.org/ows?map=ortho</ServerUrl><CRS>EPSG:4326</CRS>"
            "<Layers>ortho 2020</Layers><Styles>default</Styles></Service></GDAL_WMS>",
            "",
            "https://wms.example.org/ows?map=ortho&SERVICE=WMS&REQUEST=GetMap&VERSION=1.3.0&LAYERS=ortho%202020&"
            "STYLES=default&CRS=EPSG:4326&BBOX={bbox4326}&WIDTH=256&HEIGHT=256&FORMAT=image/jpeg",
            "", "", "", std::nullopt, std::nullopt},
        TemplateCase{"WmtsRestfulMatricesNamedByTheirLevel",
                     Capabilities(Layer("ortho", "GoogleMapsCompatible", kRest),
                                  MercatorSet("GoogleMapsCompatible", 0, 2, {"0", "1", "2"})),
                     "ortho", "https://wmts.example.org/natural/GoogleMapsCompatible/{z}/{y}/{x}.jpg", "", "", "", 0,
                     2},
        TemplateCase{"WmtsMatricesWithTextAroundTheLevel",
                     Capabilities(Layer("ortho", "g", kRest), MercatorSet("g", 0, 2, {"L0z", "L1z", "L2z"})), "ortho",
                     "https://wmts.example.org/natural/g/L{z}z/{y}/{x}.jpg", "", "", "", 0, 2},
        TemplateCase{"WmtsMatricesNamedOtherwiseAreListedPerZoom",
                     Capabilities(Layer("ortho", "g", kRest), MercatorSet("g", 1, 3, {"01", "0,2", "three"})), "ortho",
                     "https://wmts.example.org/natural/g/{matrix:,01,0%2C2,three}/{y}/{x}.jpg", "", "", "", 1, 3},
        TemplateCase{
            "WmtsKvpWhenThereIsNoRestfulAddress",
            Capabilities(Layer("ortho", "EPSG:3857", ""),
                         MercatorSet("EPSG:3857", 0, 1, {"EPSG:3857:0", "EPSG:3857:1"})),
            "Orthophoto",
            "https://wmts.example.org/service?map=ortho&SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=ortho&"
            "STYLE=natural&TILEMATRIXSET=EPSG:3857&TILEMATRIX=EPSG:3857:{z}&TILEROW={y}&TILECOL={x}&"
            "FORMAT=image/jpeg",
            "", "", "", 0, 1}),
    [](const testing::TestParamInfo<TemplateCase>& test) { return std::string(test.param.name); });

TEST(MatrixPlaceholder, NamesTheEntryOfEachZoomAndNothingBeyondTheList)
{
    // Entries after `matrix:` are indexed by zoom from 0. The leading comma gives zoom 0 an empty
    // entry, 01 is zoom 1, and 0%2C2 is zoom 2 with its comma kept escaped.
    const TileUrlTemplate urlTemplate("https://wmts.example.org/{matrix:,01,0%2C2}/{y}/{x}.jpg", "", "");
    // An empty string from problemWith means the template is accepted.
    EXPECT_EQ(TileUrlTemplate::problemWith(urlTemplate.text(), ""), "");
    // The point is given as {x, y}: {1, 0} puts 1 in the {x} slot and 0 in the {y} slot.
    EXPECT_EQ(urlTemplate.url(1, {1, 0}), "https://wmts.example.org/01/0/1.jpg");
    EXPECT_EQ(urlTemplate.url(2, {3, 2}), "https://wmts.example.org/0%2C2/2/3.jpg");
    // Zoom 0's empty entry, and zoom 5 past the three entries, both leave the segment empty, which
    // gives the double slash.
    EXPECT_EQ(urlTemplate.url(0, {0, 0}), "https://wmts.example.org//0/0.jpg");
    EXPECT_EQ(urlTemplate.url(5, {0, 0}), "https://wmts.example.org//0/0.jpg");
}

// Each kind of document, read from the local service or from a file naming
// it, gives a template whose tiles are the XYZ form's, byte for byte, as the
// program fetches them.
struct FetchCase {
    const char* name;
    const char* address;  // on the service; empty: `document` as a file
    const char* document; // "<host>" is the service's address
    const char* layer;
    const char* form; // what the service is asked, in the service's own words
};

std::ostream& operator<<(std::ostream& out, const FetchCase& c)
{
    return out << c.name;
}

class ImportedFetch : public testing::TestWithParam<FetchCase> {
protected:
    // ClearProxyEnvironment runs before each case, ahead of any request to the loopback service.
    void SetUp() override { ClearProxyEnvironment(); }
    Sandbox sandbox;
};

TEST_P(ImportedFetch, GetsTheTilesOfTheXyzForm)
{
    const FetchCase& c = GetParam();
    // Each case starts its own tile service, so both the address and the written file name this
    // run's host.
    TileServerProcess server;
    std::string location = server.host() + c.address;
    // An empty `address` means the document is written to a file with <host> replaced by this
    // service's address, so LoadSourceDocument is given a path instead of a URL.
    if (*c.address == '\0') {
        location = sandbox.file("definition");
        WriteFileBytes(location, Replaced(c.document, "<host>", server.host()));
    }
    const SourceDocument document = ReadSourceDocument(LoadSourceDocument(location), location);
    const ImportedSource* imported = FindSource(document, c.layer);
    ASSERT_NE(imported, nullptr);
    // The imported fields are applied over a default-constructed TileSource, the same base as the
    // plain `xyz` source below.
    const TileSource source = WithImported(TileSource{}, *imported);
    TileSource xyz;
    // The reference is the service's plain XYZ route, which every imported form must match.
    xyz.urlTemplate = server.host() + "/xyz/{z}/{x}/{y}.jpg";

    // Never set, so every probe runs to its end.
    const std::atomic<bool> cancelled{false};
    struct Point {
        int zoom;
        double latitude, longitude;
    };
    // Three zooms at points in three different quadrants (north-west, south-east and north-east of
    // the origin), so a flipped row or column order, or a zoom off by one, gives a different tile.
    for (const Point& point : {Point{1, 40, -100}, Point{7, -33.9, 18.4}, Point{12, 48.8584, 2.2945}}) {
        const TileProbe plain = ProbeTileSource(xyz, "", point.zoom, point.latitude, point.longitude, cancelled);
        const TileProbe probe = ProbeTileSource(source, "", point.zoom, point.latitude, point.longitude, cancelled);
        ASSERT_EQ(plain.failure, "");
        ASSERT_EQ(probe.failure, "") << probe.url;
        // The same bytes as the XYZ tile show that the template addresses the same tile.
        EXPECT_EQ(probe.jpeg, plain.jpeg) << probe.url;
        // The address must also contain the document's own route, so matching bytes fetched
        // through another route still fail.
        EXPECT_NE(probe.url.find(c.form), std::string::npos) << probe.url;
    }
}

// Cases with an address read the document the service serves, and the others write `document` to a
// file. The QGIS document's other connection points away from the service, so only choosing by the
// name loopback can pass. The three WMTS cases read one capabilities document and differ only in
// the layer chosen.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ImportedFetch,
    testing::Values(FetchCase{"TileJsonOverTwoPrefixes", "/tilejson.json", "", "", "/xyz/"},
                    FetchCase{"TileJsonTms", "/tilejson-tms.json", "", "", "/tms/"},
                    FetchCase{"QgisConnections", "",
                              "<!DOCTYPE connections>\n<qgsXYZTilesConnections version=\"1.0\">\n"
                              "  <xyztiles name=\"other\" url=\"http://127.0.0.1:9/{z}/{x}/{y}.png\"/>\n"
                              "  <xyztiles name=\"loopback\" url=\"<host>/quadkey/{q}.jpeg\" referer=\"<host>/\"/>\n"
                              "</qgsXYZTilesConnections>\n",
                              "loopback", "/quadkey/"},
                    FetchCase{
                        "GdalTms", "",
                        "<GDAL_WMS><Service name=\"TMS\"><ServerUrl><host>/tms/${z}/${x}/${y}.jpg</ServerUrl></Service>"
                        "<DataWindow><UpperLeftX>-20037508.34</UpperLeftX><UpperLeftY>20037508.34</UpperLeftY>"
                        "<LowerRightX>20037508.34</LowerRightX><LowerRightY>-20037508.34</LowerRightY>"
                        "<TileLevel>18</TileLevel></DataWindow><UserAgent>Survey/1.0</UserAgent></GDAL_WMS>",
                        "", "/tms/"},
                    FetchCase{"GdalTmsTwoTilesWideAtItsLevelZero", "",
                              "<GDAL_WMS><Service name=\"TMS\"><ServerUrl><host>/tms2/${z}/${x}/${y}.jpg</ServerUrl>"
                              "</Service><DataWindow><UpperLeftX>-20037508.34</UpperLeftX>"
                              "<UpperLeftY>20037508.34</UpperLeftY><LowerRightX>20037508.34</LowerRightX>"
                              "<LowerRightY>-20037508.34</LowerRightY><TileLevel>17</TileLevel>"
                              "<TileCountX>2</TileCountX><TileCountY>2</TileCountY></DataWindow></GDAL_WMS>",
                              "", "/tms2/"},
                    FetchCase{"GdalWms", "",
                              "<GDAL_WMS><Service name=\"WMS\"><Version>1.1.1</Version>"
                              "<ServerUrl><host>/wms?</ServerUrl><SRS>EPSG:3857</SRS>"
                              "<ImageFormat>image/jpeg</ImageFormat><Layers>earth</Layers></Service></GDAL_WMS>",
                              "", "/wms?"},
                    FetchCase{"WmtsRestful", "/wmts/1.0.0/WMTSCapabilities.xml", "", "earth",
                              "/wmts/rest/default/GoogleMapsCompatible/"},
                    FetchCase{"WmtsRestfulPaddedMatrices", "/wmts/1.0.0/WMTSCapabilities.xml", "", "earth-padded",
                              "/GoogleMapsCompatible-padded/"},
                    FetchCase{"WmtsKvp", "/wmts/1.0.0/WMTSCapabilities.xml", "", "earth-kvp", "TILEMATRIX=EPSG:3857:"}),
    [](const testing::TestParamInfo<FetchCase>& test) { return std::string(test.param.name); });

// The served capabilities offer three layers in this order and report a fourth, earth-geographic,
// as unsupported, with a reason naming its tile matrix set and CRS.
TEST(ImportedWmts, NamesTheLayersItCannotOfferAndWhy)
{
    ClearProxyEnvironment();
    TileServerProcess server;
    const std::string address = server.host() + "/wmts/1.0.0/WMTSCapabilities.xml";
    const SourceDocument document = ReadSourceDocument(LoadSourceDocument(address), address);
    EXPECT_EQ(document.kind, "WMTS capabilities");
    std::vector<std::string> offered;
    for (const ImportedSource& source : document.sources)
        offered.push_back(source.name);
    EXPECT_EQ(offered, (std::vector<std::string>{"earth", "earth-padded", "earth-kvp"}));
    ASSERT_EQ(document.unsupported.size(), 1u);
    EXPECT_EQ(document.unsupported[0].name, "earth-geographic");
    EXPECT_EQ(document.unsupported[0].reason,
              "no tile matrix set in EPSG:3857 with the GoogleMapsCompatible layout (WorldCRS84Quad: it is in "
              "urn:ogc:def:crs:OGC:1.3:CRS84, not EPSG:3857)");
    EXPECT_EQ(FindSource(document, "earth-geographic"), nullptr);
    // An empty name finds nothing here, where the document holds several sources, while the
    // single-source cases above find their source with an empty name.
    EXPECT_EQ(FindSource(document, ""), nullptr);
}

// Documents that must not be read: each refusal names the document and the
// line, and nothing of a file an entity names reaches the fields.
struct HostileCase {
    const char* name;
    std::string document;
    const char* message;
};

std::ostream& operator<<(std::ostream& out, const HostileCase& c)
{
    return out << c.name;
}

class HostileDocument : public testing::TestWithParam<HostileCase> {
protected:
    Sandbox sandbox;
};

TEST_P(HostileDocument, IsRefusedNamingTheDocumentAndTheLine)
{
    const std::string path = sandbox.file("source.xml");
    WriteFileBytes(path, GetParam().document);
    try {
        // The document is read from a file but reported as source.xml, the name every expected
        // message starts with.
        const SourceDocument document = ReadSourceDocument(LoadSourceDocument(path), "source.xml");
        // Reaching this line fails the case and prints what was read, so any value an entity
        // brought into the template or the user agent shows in the failure.
        FAIL() << "read as " << document.kind << ": " << document.sources.front().urlTemplate << " / "
               << document.sources.front().userAgent;
    } catch (const ImportError& refusal) {
        // The refusal text must match exactly, document name and line included.
        EXPECT_EQ(std::string(refusal.what()), GetParam().message);
    }
}

std::string Laughs()
{
    // lol0 is three characters, and each of lol1 to lol9 holds ten references to the one before,
    // so lol9 would expand to 10^9 copies, or 3 × 10^9 characters.
    std::string entities = "<!ENTITY lol0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        entities += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j)
            entities += "&lol" + std::to_string(i - 1) + ";";
        entities += "\">\n";
    }
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE qgsXYZTilesConnections [\n" + entities +
           "]>\n<qgsXYZTilesConnections><xyztiles name=\"&lol9;\" url=\"http://x.example/{z}/{x}/{y}\"/>"
           "</qgsXYZTilesConnections>\n";
}

INSTANTIATE_TEST_SUITE_P(
    Documents, HostileDocument,
    testing::Values(
        HostileCase{"BillionLaughs", Laughs(),
                    "source.xml, line 3: declares entities, which an imported document may not"},
        HostileCase{"EntityNamingALocalFile",
                    "<?xml version=\"1.0\"?>\n<!DOCTYPE GDAL_WMS [\n  <!ELEMENT GDAL_WMS ANY>\n"
                    "  <!ENTITY secret SYSTEM \"file:///etc/passwd\">\n]>\n<GDAL_WMS><Service name=\"TMS\">"
                    "<ServerUrl>http://x.example/${z}/${x}/${y}</ServerUrl></Service><UserAgent>&secret;</UserAgent>"
                    "</GDAL_WMS>\n",
                    "source.xml, line 4: declares entities, which an imported document may not"},
        HostileCase{"ParameterEntity",
                    "<!DOCTYPE x [\n<!ENTITY % remote SYSTEM \"http://x.example/evil.dtd\">\n%remote;\n]>\n<x/>\n",
                    "source.xml, line 2: declares entities, which an imported document may not"},
        HostileCase{"UndeclaredEntity", "<GDAL_WMS>\n<UserAgent>&secret;</UserAgent>\n</GDAL_WMS>\n",
                    "source.xml, line 2: Entity 'secret' not declared."},
        HostileCase{"BrokenXml", "<GDAL_WMS>\n<Service name=\"TMS\">\n</GDAL_WMS>\n",
                    "source.xml, line 3: Opening and ending tag mismatch."},
        HostileCase{"DeepNesting",
                    std::string("<a>\n") +
                        [] {
                            std::string deep;
                            for (int i = 0; i < 100; ++i)
                                deep += "<b>";
                            return deep;
                        }(),
                    "source.xml, line 2: elements are nested too deeply"},
        HostileCase{"BrokenJson", "{\n  \"tiles\": [\"http://x.example/{z}/{x}/{y}.jpg\",\n  ]\n}\n",
                    "source.xml, line 3: not valid JSON: object is missing after a comma"},
        HostileCase{"TileJsonWithoutTiles", "{\n  \"name\": \"x\",\n  \"tiles\": []\n}\n",
                    "source.xml, line 3: a TileJSON document needs \"tiles\", a list of tile addresses"},
        HostileCase{"OtherKindOfDocument", "<?xml version=\"1.0\"?>\n<WMS_Capabilities version=\"1.3.0\"/>\n",
                    "source.xml, line 2: a <WMS_Capabilities> document cannot be imported; TileJSON, QGIS XYZ "
                    "connections, GDAL WMS service descriptions and WMTS capabilities can"},
        HostileCase{"GdalOtherMiniDriver", "<GDAL_WMS>\n  <Service name=\"VirtualEarth\">\n  </Service>\n</GDAL_WMS>\n",
                    "source.xml, line 2: the GDAL mini-driver \"VirtualEarth\" cannot be imported; TMS and WMS can"},
        HostileCase{"GdalTmsNotOverTheMercatorWorld",
                    "<GDAL_WMS>\n<Service name=\"TMS\"><ServerUrl>http://x.example/${z}/${x}/${y}</ServerUrl>"
                    "</Service>\n<DataWindow>\n<TileLevel>5</TileLevel></DataWindow>\n</GDAL_WMS>\n",
                    "source.xml, line 3: the data window is not the whole EPSG:3857 world (-20037508.34, "
                    "20037508.34 to 20037508.34, -20037508.34)"},
        HostileCase{"GdalWmsInDegreesLongitudeFirst",
                    "<GDAL_WMS>\n<Service name=\"WMS\"><ServerUrl>http://x.example/wms</ServerUrl><SRS>EPSG:4326</SRS>"
                    "</Service>\n</GDAL_WMS>\n",
                    "source.xml, line 2: the WMS asks for EPSG:4326 (WMS 1.1.1); tiles can be asked in EPSG:3857, "
                    "or in EPSG:4326 with WMS 1.3.0"}),
    [](const testing::TestParamInfo<HostileCase>& test) { return std::string(test.param.name); });

TEST(SourceLocation, TooLargeFileIsRefusedWithoutBeingRead)
{
    Sandbox sandbox;
    const std::string path = sandbox.file("huge.json");
    WriteFileBytes(path, "{\"tiles\": [");
    // 8LL << 20 is 8,388,608 bytes, the 8 MB of the message; one byte more puts the file just over
    // the limit.
    ExtendFileTo(path, (8LL << 20) + 1);
    try {
        LoadSourceDocument(path);
        FAIL();
    } catch (const ImportError& refusal) {
        // The size message, not a JSON error about the truncated list, shows the file was refused
        // before its content was parsed.
        EXPECT_EQ(std::string(refusal.what()), path + ": larger than 8 MB");
    }
}

TEST(SourceLocation, AddressAnsweredWithAnErrorIsNamedWithTheStatus)
{
    ClearProxyEnvironment();
    TileServerProcess server;
    // An address the tile service answers with 404 Not Found, as the expected message shows.
    const std::string address = server.host() + "/nothing.json";
    try {
        LoadSourceDocument(address);
        FAIL();
    } catch (const ImportError& refusal) {
        // The message is the address followed by the HTTP status line as received.
        EXPECT_EQ(std::string(refusal.what()), address + ": HTTP/1.1 404 Not Found");
    }
}

} // namespace
