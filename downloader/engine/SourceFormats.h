#pragma once

// The readers of each kind of definition document, and what they share.
// Each throws ImportError for a document it cannot use at all, and lists a
// layer it cannot use among the document's unsupported ones.

#include "ImportedSource.h"
#include "WebMercator.h"
#include "XmlElement.h"

#include <string>

namespace tessaro {

// "<document>, line <line>: <what>"; without the line when `line` is 0.
ImportError ImportFailure(const std::string& document, long long line, const std::string& what);

// `text` with every byte outside the letters, digits and "-._~:@!$'()*+;="
// written as %XX (and "/" too unless `keepSlash`), so that a value taken from
// a document is one piece of an address and never a placeholder of ours.
std::string UrlComponent(const std::string& text, bool keepSlash);

// A number written in a document, blanks around allowed; false when it is none.
bool ReadNumber(const std::string& text, double& value);

// Whether a CRS name ("EPSG:3857", "urn:ogc:def:crs:EPSG::3857",
// ".../EPSG/0/3857", and the older codes 900913, 3785, 102100, 102113) is
// the spherical Mercator of the tiles.
bool IsWebMercatorCrs(const std::string& crs);

SourceDocument ReadTileJson(const std::string& bytes, const std::string& documentName);
SourceDocument ReadQgisConnections(const XmlElement& root, const std::string& documentName);
SourceDocument ReadGdalWms(const XmlElement& root, const std::string& documentName);
SourceDocument ReadWmtsCapabilities(const XmlElement& root, const std::string& documentName);

} // namespace tessaro
