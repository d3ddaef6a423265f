#pragma once

#include "CombineFeedback.h"

#include <stdexcept>
#include <string>

namespace tessaro {

// How WriteMosaicFile reports a file it could not write. text() is the fixed
// text of the failure: "File create error", " Create file mapfile error" or
// "Unknow error!"; cause() says why in words (the system's or the decoder's,
// naming the file), and what() is the text with the cause on the next line.
// A tile count or row number that is not a whole number throws
// ConversionError instead, before anything is logged; a combine cancelled or
// a signal caught by a CombineInterruption throws CombineInterrupted, after
// the band's temporary file has gone.
class MosaicError : public std::runtime_error {
public:
    MosaicError(const std::string& text, const std::string& cause);
    const std::string& text() const { return text_; }
    const std::string& cause() const { return cause_; }

private:
    std::string text_;
    std::string cause_;
};

// How the pixels reach the file. Both write the same bytes at the same
// offsets; positioned writes of whole tile rows avoid a page fault per 4 KiB.
enum class MosaicOutput {
    PositionedWrites,
    Mapping, // one shared view of one tile row at a time
};

struct MosaicWriterOptions {
    // The folder that holds the program, with or without a trailing "/";
    // "blank.bmp" lies beside it or in ../share/tessaro/ (DeliveredFilePath).
    std::string programFolder;
    MosaicOutput output = MosaicOutput::PositionedWrites;
    // Threads that decode the tiles of a row; 0 means one per core.
    unsigned decodeThreads = 0;
    // Tiles decoded before they are written, which bounds memory use for very
    // wide mosaics: two batches are held, one being written while the next is
    // decoded. 0 means the default, 128 tiles (24 MiB a batch).
    int tilesPerBatch = 0;
    // MBTiles and GeoPackage files: the coarsest zoom level; below 0, the
    // level at which the whole area fits in one tile.
    int minZoom = -1;
};

// Writes one mosaic file: the tile rows lastRowNumber, lastRowNumber - 100,
// ... firstRowNumber of the picture folder's tiles, tilesPerRow columns each,
// as a 24-bit bottom-up bitmap whose bottom tile row is lastRowNumber and whose
// left column is 1. A missing tile becomes the delivered "blank.bmp" (see
// MosaicWriterOptions). The four numbers are decimal text; the picture folder
// already ends in "/". The tile store is only read.
//
// The file is reserved at its full size before any pixel is written, so a
// full disk fails at once. A file that cannot be described by its header (4
// GiB or more) or whose rows do not add up fails before anything is created.
// Progress goes to `feedback` as log lines and a step for each tile row
// written; the writer asks it to go on at the start of each tile row, after
// each batch of tiles decoded and after moving on to the next row, and stops
// there when the combine is cancelled.
//
// Runs on the combine job's thread (any one thread); it decodes on a
// TaskPool of its own, which it ends before it returns.
void WriteMosaicFile(const std::string& tilesPerRow, const std::string& tileRowCount, const std::string& lastRowNumber,
                     const std::string& firstRowNumber, const std::string& outputPath, const std::string& pictureFolder,
                     CombineFeedback& feedback, const MosaicWriterOptions& options);

} // namespace tessaro
