#pragma once

#include <string>
#include <vector>

namespace tessaro {

class CombineFeedback;
struct BgrImage;
struct MapFileJob;
struct MosaicWriterOptions;

// One kind of output of stitchr, as its window, its command line and its
// manual page offer it. A map file's kind is one writer (MapFileWriters.h)
// and one entry of OutputFormats(); BMP bands are planned and written by the
// combine command itself.
struct OutputFormat {
    // The window's format choice.
    const char* caption;
    // The save dialog's filter.
    const char* filter;
    // Letter case ignored; the first is the one a name is given.
    std::vector<std::string> suffixes;
    // What a name of this suffix makes, for --help and the manual page:
    // "one Cloud Optimized GeoTIFF".
    const char* makes;

    // Map files only; null for BMP bands.
    // The bytes the file (and any spool of its writer) may take on the disk.
    long long (*estimateBytes)(const MapFileJob& job) = nullptr;
    // Writes the file whole into `temporaryPath`, asking `feedback` to go on
    // between batches of tiles; throws with the cause on failure.
    void (*write)(const MapFileJob& job, const std::string& temporaryPath, const BgrImage& blank,
                  CombineFeedback& feedback, const MosaicWriterOptions& options) = nullptr;
    // The log line that says what the file holds.
    std::string (*levelsLine)(const MapFileJob& job) = nullptr;

    bool bands() const { return write == nullptr; }
};

// Every kind, BMP bands first, in the order of the window's choice.
const std::vector<OutputFormat>& OutputFormats();

// The kind an output name asks for by its suffix (letter case ignored):
// BMP bands for a name of no map file's suffix.
const OutputFormat& OutputFormatOfName(const std::string& name);

// The name with any kind's suffix (letter case ignored) replaced by the
// chosen kind's first; a name without one gets it appended. An empty name
// stays empty.
std::string WithProductSuffix(const std::string& name, const OutputFormat& format);

} // namespace tessaro
