/*
 * Builds a typed combine request from the project file's path, the output text, the size limit in
 * bytes and the writer options.
 */
#include "CombineRequest.h"

#include "CombinePlan.h"

#include <filesystem>
#include <system_error>

namespace tessaro {

CombineRequest MakeCombineRequest(const std::string& projectFile, const std::string& outputText, long long sizeLimit,
                                  const MosaicWriterOptions& options)
{
    CombineRequest request;
    request.projectFile = projectFile;
    std::error_code error;
    // The error_code overload makes a path that cannot be examined count as no file, so project
    // stays empty.
    if (std::filesystem::is_regular_file(projectFile, error)) request.project = ReadProject(projectFile);
    request.format = &OutputFormatOfName(outputText);
    // The format is looked up first because the naming rule depends on it.
    request.outputName = request.format->bands() ? EnsureBitmapExtension(outputText) : outputText;
    request.sizeLimit = sizeLimit;
    request.options = options;
    return request;
}

} // namespace tessaro
