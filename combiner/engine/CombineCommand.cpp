#include "CombineCommand.h"

#include "BandPlacement.h"
#include "CombineInterruption.h"
#include "CombinePlan.h"
#include "Conversions.h"
#include "FileIo.h"
#include "MapFile.h"
#include "Project.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace tessaro {

namespace {

bool IsProjectFile(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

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

} // namespace

CombiningClosed::CombiningClosed(CombineCommandWindow& window) : window_(window)
{
    window_.setCombining(true);
}

CombiningClosed::~CombiningClosed()
{
    window_.setCombining(false);
}

CombineRun RunCombineCommand(long long sizeLimit, const std::string& projectFile, const std::string& outputText,
                             CombineCommandWindow& window, const MosaicWriterOptions& options)
{
    CombineRun run;
    window.clearLog();

    if (!IsProjectFile(projectFile)) {
        window.showMessage("Error", "Project error,Please select another Project");
        return run;
    }
    const Project project = ReadProject(projectFile);
    const std::string pictureFolder = project.picDirectory.value_or("");
    const ProjectGrid grid = GridOf(project);

    // A map file's suffix names its format; any other name is for bands.
    const std::optional<MapFormat> mapFormat = MapFormatOfName(outputText);
    const std::string outputName = mapFormat ? outputText : EnsureBitmapExtension(outputText);
    window.showOutputName(outputName);
    if (!IsAcceptedOutputName(outputName)) {
        window.showMessage("Error", "Combine Image file name error,Please check the selected combine Image name");
        return run;
    }

    // A stopped download, or a grid of no tiles, would give empty mosaic
    // files that look made.
    const std::string gridProblem = PicturesProblem(project);
    if (!gridProblem.empty()) {
        const std::string refusal =
            gridProblem + (mapFormat ? "; no map file was written." : "; no mosaic file was written.");
        window.appendLogLine(refusal);
        window.showMessage("Error", refusal);
        return run;
    }
    if (mapFormat)
        return RunMapFileCommand(*mapFormat, project, projectFile, pictureFolder, grid, outputName, window, options);

    const CombinePlan plan = PlanCombine(sizeLimit, grid, outputName);
    if (plan.sizeLimitRaised)
        window.appendLogLine("The maxsize combine size is too small,we will increase the size for you according to "
                             "the images per line!");

    // A project file can plan terabytes of blank bands; nothing is started
    // that the disk cannot hold or that no real grid would need.
    const std::size_t slash = outputName.rfind('/');
    const std::string outputFolder = slash == std::string::npos ? std::string() : outputName.substr(0, slash + 1);
    const std::string refusal = PlanRefusal(plan, FreeBytesAt(outputFolder));
    if (!refusal.empty()) {
        window.appendLogLine(refusal);
        window.showMessage("Error", refusal);
        return run;
    }

    // A combine killed earlier may have left a band under its temporary name;
    // only ours, and only old ones, go.
    RemoveStaleTemporaries(outputFolder.empty() ? "." : outputFolder, IsBandOrSidecarName, kStaleTemporaryAge);

    // Said once, before the bands, so that a band without its world file is
    // never a surprise.
    std::string unplaced;
    const std::optional<GridPlacement> placement = ReadPlacement(project, unplaced);
    if (!placement && plan.bandCount > 0) window.appendLogLine(unplaced);

    const CombiningClosed closed(window);

    run.planned = true;
    run.bands = plan.bandCount;
    // Only while the bands are written: a signal at any other time ends the
    // program as usual, with nothing half-made to take away.
    std::optional<CombineInterruption> interruption;
    interruption.emplace();
    for (long long k = 1; k <= plan.bandCount && !CombineInterruption::signal(); ++k) {
        const MosaicBand band = plan.band(k);
        window.showCurrentFile(band.path);
        try {
            WriteMosaicFile(IntToStr(grid.tilesPerRow), IntToStr(band.tileRowCount), IntToStr(band.lastRowNumber),
                            IntToStr(band.firstRowNumber), band.path, pictureFolder, window, options);
        } catch (const CombineInterrupted&) {
            break;
        } catch (const std::exception& error) {
            window.appendLogLine(band.path + " failed to save to the disk !");
            window.appendLogLine(CauseOf(error));
            continue;
        }
        if (!placement) {
            RemoveBandSidecars(band.path);
            ++run.created;
            continue;
        }
        const std::string failure = WriteBandSidecars(band.path, PlaceBand(*placement, band.firstRowNumber));
        if (failure.empty()) {
            ++run.created;
        } else {
            RemoveBandSidecars(band.path);
            window.appendLogLine(band.path + " has no world files: " + failure);
        }
    }
    run.interruptedBy = CombineInterruption::signal();
    interruption.reset();
    if (run.interruptedBy) return run;
    window.showMessage("Info", "Finish combining image files !");
    return run;
}

} // namespace tessaro
