#include "CombineCommand.h"

#include "BandPlacement.h"
#include "CombineInterruption.h"
#include "CombinePlan.h"
#include "Conversions.h"
#include "FileIo.h"
#include "MapFile.h"
#include "Project.h"
#include "ProjectPaths.h"

#include <optional>
#include <utility>

namespace tessaro {

namespace {

// The grid of the project's Pictures section, as the profile functions
// read it: 0 for a missing key or one that is no whole number.
ProjectGrid GridOf(const Project& project)
{
    ProjectGrid grid;
    grid.lastRowNumber = project.max.orZero();
    grid.tilesPerRow = project.x.orZero();
    grid.tileRows = project.y.orZero();
    grid.firstRowNumber = project.min.orZero();
    return grid;
}

// The names a combine writes under temporary names first: bands and their
// world files.
bool IsBandOrSidecarName(const std::string& name)
{
    const auto endsWith = [&name](const std::string& end) {
        return name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    return endsWith(".bmp") || endsWith(".bpw") || endsWith(".bmp.aux.xml");
}

// The line that says why a band failed: the mosaic writer's cause, or the
// text of any other error.
std::string CauseOf(const std::exception& error)
{
    if (const auto* mosaic = dynamic_cast<const MosaicError*>(&error)) return mosaic->cause();
    return error.what();
}

std::optional<GridPlacement> ReadPlacement(const Project& project, std::string& why)
{
    try {
        return ReadGridPlacement(project, why);
    } catch (const std::exception& error) {
        why = std::string("No world files for the bands: ") + error.what();
        return std::nullopt;
    }
}

std::string FolderOfOutput(const std::string& outputName)
{
    const std::size_t slash = outputName.rfind('/');
    return slash == std::string::npos ? std::string() : outputName.substr(0, slash + 1);
}

// Writes band k and its world files; false when the band failed (logged).
bool WriteBand(const CombineRequest& request, const ProjectGrid& grid, const MosaicBand& band,
               const std::optional<GridPlacement>& placement, CombineFeedback& feedback, CombineResult& result)
{
    try {
        WriteMosaicFile(IntToStr(grid.tilesPerRow), IntToStr(band.tileRowCount), IntToStr(band.lastRowNumber),
                        IntToStr(band.firstRowNumber), band.path, request.project->picDirectory.value_or(""), feedback,
                        request.options);
    } catch (const CombineInterrupted&) {
        throw;
    } catch (const std::exception& error) {
        FileFailed(feedback, result, band.path, CauseOf(error));
        return false;
    }
    if (!placement) {
        RemoveBandSidecars(band.path);
        return true;
    }
    const std::string failure = WriteBandSidecars(band.path, PlaceBand(*placement, band.firstRowNumber));
    if (failure.empty()) return true;
    RemoveBandSidecars(band.path);
    feedback.log(band.path + " has no world files: " + failure);
    result.failures.push_back({band.path, failure});
    feedback.report(CombineFileEnded{band.path, false});
    return false;
}

// Writes the planned bands in order, until the last or a stop.
void WriteBands(const CombineRequest& request, const ProjectGrid& grid, const CombinePlan& plan,
                const std::optional<GridPlacement>& placement, CombineFeedback& feedback, CombineResult& result)
{
    feedback.setTotal(grid.lastRowNumber >= grid.firstRowNumber
                          ? (static_cast<long long>(grid.lastRowNumber) - grid.firstRowNumber) / kRowNumberStep + 1
                          : 0);
    for (long long k = 1; k <= plan.bandCount && !feedback.cancelled(); ++k) {
        const MosaicBand band = plan.band(k);
        feedback.report(CombineFileStarted{band.path});
        try {
            if (WriteBand(request, grid, band, placement, feedback, result)) {
                ++result.created;
                feedback.report(CombineFileEnded{band.path, true});
            }
        } catch (const CombineInterrupted&) {
            return;
        }
    }
}

CombineResult RunBands(const CombineRequest& request, const ProjectGrid& grid, CombineFeedback& feedback)
{
    const CombinePlan plan = PlanCombine(request.sizeLimit, grid, request.outputName);
    if (plan.sizeLimitRaised)
        feedback.log("The maxsize combine size is too small,we will increase the size for you according to "
                     "the images per line!");

    // A project file can plan terabytes of blank bands; nothing is started
    // that the disk cannot hold or that no real grid would need.
    const std::string outputFolder = FolderOfOutput(request.outputName);
    const std::string refusal = PlanRefusal(plan, FreeBytesAt(outputFolder));
    if (!refusal.empty()) return RefusedCombine(feedback, refusal);

    // A combine killed earlier may have left a band under its temporary name;
    // only ours, and only old ones, go.
    RemoveStaleTemporaries(outputFolder.empty() ? "." : outputFolder, IsBandOrSidecarName, kStaleTemporaryAge);

    // Said once, before the bands, so that a band without its world file is
    // never a surprise.
    std::string unplaced;
    const std::optional<GridPlacement> placement = ReadPlacement(*request.project, unplaced);
    if (!placement && plan.bandCount > 0) feedback.log(unplaced);

    CombineResult result;
    result.files = plan.bandCount;
    int signal = 0;
    {
        // Only while the bands are written: a signal at any other time ends
        // the program as usual, with nothing half-made to take away.
        const CombineInterruption interruption;
        WriteBands(request, grid, plan, placement, feedback, result);
        signal = CombineInterruption::signal();
    }
    return EndOfCombine(std::move(result), feedback, signal);
}

} // namespace

CombineResult RefusedCombine(CombineFeedback& feedback, const std::string& text, bool logged)
{
    if (logged) feedback.log(text);
    feedback.flush();
    CombineResult result;
    result.end = CombineEnd::Refused;
    result.title = "Error";
    result.message = text;
    return result;
}

void FileFailed(CombineFeedback& feedback, CombineResult& result, const std::string& path,
                const std::optional<std::string>& cause)
{
    feedback.log(path + " failed to save to the disk !");
    if (cause) feedback.log(*cause);
    result.failures.push_back({path, cause.value_or(std::string())});
    feedback.report(CombineFileEnded{path, false});
}

CombineResult EndOfCombine(CombineResult result, const CombineFeedback& feedback, int signal)
{
    if (signal != 0) {
        result.end = CombineEnd::Interrupted;
        result.signal = signal;
    } else if (feedback.cancelled()) {
        result.end = CombineEnd::Stopped;
    } else {
        result.end = result.created == result.files ? CombineEnd::Completed : CombineEnd::Incomplete;
        result.title = "Info";
        result.message = "Finish combining image files !";
    }
    return result;
}

CombineResult RunCombine(const CombineRequest& request, CombineFeedback& feedback)
{
    if (!request.project) return RefusedCombine(feedback, "Project error,Please select another Project", false);
    feedback.report(CombineOutputName{request.outputName});
    if (!IsAcceptedOutputName(request.outputName))
        return RefusedCombine(feedback, "Combine Image file name error,Please check the selected combine Image name",
                              false);

    // A stopped download, or a grid of no tiles, would give empty mosaic
    // files that look made.
    const std::string gridProblem = PicturesProblem(*request.project);
    if (!gridProblem.empty())
        return RefusedCombine(feedback, gridProblem + (request.format->bands() ? "; no mosaic file was written."
                                                                               : "; no map file was written."));
    const ProjectGrid grid = GridOf(*request.project);
    if (!request.format->bands()) return RunMapFileCommand(request, grid, feedback);
    return RunBands(request, grid, feedback);
}

} // namespace tessaro
