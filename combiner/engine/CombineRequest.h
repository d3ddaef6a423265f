#pragma once

#include "MosaicWriter.h"
#include "OutputFormats.h"
#include "Project.h"

#include <optional>
#include <string>

namespace tessaro {

// One combine, typed: what the combine job needs and nothing it must parse
// again. Built by stitchr's window from its fields and by its command line
// from its arguments (MakeCombineRequest).
struct CombineRequest {
    std::string projectFile;
    // The project file's values; nothing when projectFile names no file (the
    // combine then ends with "Project error,Please select another Project").
    std::optional<Project> project;
    // The output name once its suffix rule has been applied: ".bmp" added to
    // a name of bands (EnsureBitmapExtension), a map file's name as it is.
    std::string outputName;
    // The entry of OutputFormats() that the name's suffix asks for.
    const OutputFormat* format = nullptr;
    // The largest size of one band in bytes, from the size field.
    long long sizeLimit = 0;
    MosaicWriterOptions options;
};

// Reads the project file (when it names a file) and works out the output's
// name and format. Never throws for a missing or unreadable project file.
CombineRequest MakeCombineRequest(const std::string& projectFile, const std::string& outputText, long long sizeLimit,
                                  const MosaicWriterOptions& options);

} // namespace tessaro
