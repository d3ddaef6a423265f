#pragma once

#include "ImportedSource.h"
#include "TileSource.h"

#include <cstddef>
#include <string>

namespace tessaro {

// The most a definition document may hold: far more than any real one, far
// less than would hurt.
inline constexpr std::size_t kMaxImportBytes = 8u << 20;
// How long an address may take to send its document.
inline constexpr int kImportSeconds = 30;

// The bytes of a definition: `location` is an http:// or https:// address
// (fetched once, within kImportSeconds) or a file. Throws ImportError naming
// the location: unreadable, too large, no answer, an HTTP status other than
// 2xx. Blocks the caller; safe on any thread.
std::string LoadSourceDocument(const std::string& location);

// The tile sources a definition describes: a TileJSON document, a QGIS XYZ
// connections export, a GDAL WMS service description (TMS or WMS
// mini-driver) or a WMTS GetCapabilities document, told apart by their
// content. The document is untrusted: an XML document type that declares
// entities is refused, nothing is expanded or fetched on its behalf. Throws
// ImportError naming `documentName` and the line, also when no layer of the
// document can be fetched as tiles (each named with its reason). Pure; any
// thread.
SourceDocument ReadSourceDocument(const std::string& bytes, const std::string& documentName);

// The source called `name` (its identifier, else its title, else its
// identifier in any letter case); the only one when `name` is empty and the
// document holds one. nullptr when there is no such source.
const ImportedSource* FindSource(const SourceDocument& document, const std::string& name);

// `current` with the fields a definition gives: template, sub-domains,
// User-Agent and Referer (emptied where the definition names none, since
// they belong to the service that was there before). The rest stays.
TileSource WithImported(TileSource current, const ImportedSource& imported);

// What a definition says beyond its fields, in words: "zoom 0 to 18, west
// 5.9, south 45.8, east 10.5, north 47.8"; "" when it says nothing.
std::string CoverageText(const ImportedSource& imported);

} // namespace tessaro
