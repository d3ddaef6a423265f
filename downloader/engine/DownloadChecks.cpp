/*
 * Turns either the window's field texts or a read project into a DownloadRequest, or into the
 * refusal the window would show. Both paths run in the same order: the options file (tile source,
 * template, refresh age, confirmation limit), the four coordinates, the project name and folder,
 * the zoom level, and then the project paths and the tile estimate. The first failed check returns
 * its refusal and nothing after it runs, so a bad options file is reported before a bad area. The
 * estimate then feeds confirmationQuestion(), which asks only above the confirmation limit.
 */
#include "DownloadChecks.h"

#include "ControlCharacters.h"
#include "Conversions.h"
#include "IniFile.h"
#include "OptionsFile.h"
#include "Project.h"
#include "ProjectFile.h"
#include "Settings.h"
#include "ShapeFields.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace tessaro {

namespace {

// The title a Box refusal gets unless it names its own.
constexpr char kWarnning[] = "Warnning";

// Above this many tiles a job asks before it starts, unless `confirmtiles`
// says otherwise.
constexpr long long kDefaultConfirmTiles = 100000;
// What a tile takes on disk, for the question's size.
constexpr double kBytesPerTile = 20.0 * 1024;

DownloadRefusal Box(std::string text, std::string title = kWarnning)
{
    return DownloadRefusal{DownloadRefusal::Kind::Box, std::move(text), std::move(title)};
}

std::string SizeInGigabytes(long long tiles)
{
    // 100000 tiles take 2,048,000,000 bytes, about 1.907 GB, which is under 10 and prints as
    // "1.9"; 1,000,000 tiles are about 19.07 GB and print as "19".
    const double gigabytes = static_cast<double>(tiles) * kBytesPerTile / (1024.0 * 1024.0 * 1024.0);
    char text[32];
    std::snprintf(text, sizeof text, gigabytes < 10 ? "%.1f" : "%.0f", gigabytes);
    return text;
}

// The first tile-source key that goes into a request and holds a control
// character, which would add a header or a request line to each request.
std::string OptionWithControlCharacter(const TileSource& source, const std::string& tileHost)
{
    namespace key = optionsfile;
    // Checked in this order and the first problem wins; the tile host is read apart from the
    // source but goes into requests too, so it is checked with the other keys.
    for (const auto& [name, value] : {std::pair<const char*, const std::string&>{key::kTileUrl, source.urlTemplate},
                                      {key::kSubdomains, source.subdomains},
                                      {key::kUserAgent, source.userAgent},
                                      {key::kReferer, source.referer},
                                      {key::kProxy, source.proxy},
                                      {key::kTileHost, tileHost}}) {
        const std::string problem = ControlCharacterProblem(name, value);
        if (!problem.empty()) return problem;
    }
    return std::string();
}

// The options file's part: the tile source, the refresh age and the
// confirmation limit.
std::optional<DownloadRefusal> ReadOptions(const std::string& optionsFile, int refreshDays, DownloadRequest& request)
{
    const std::string optionsProblem = OptionsFileProblem(optionsFile);
    // An options file that cannot be used is refused as an "Error" box before any key is read.
    if (!optionsProblem.empty()) return Box(optionsProblem, "Error");
    request.source = ReadTileSource(optionsFile);
    const std::string tileHost = ReadTileHost(optionsFile);
    const std::string sourceProblem = OptionWithControlCharacter(request.source, tileHost);
    if (!sourceProblem.empty()) return Box("The options file " + optionsFile + " cannot be used: " + sourceProblem);
    // The options dialog's own check and words, for a template written by
    // hand: nothing is sent that the dialog would not have saved.
    const std::string templateProblem =
        TileUrlTemplate::problemWith(request.source.urlTemplate, request.source.subdomains);
    // A template problem is a Warning with no title, not a Box.
    if (!templateProblem.empty()) return DownloadRefusal{DownloadRefusal::Kind::Warning, templateProblem, ""};
    request.urlTemplate = TileUrlTemplate(request.source.urlTemplate, request.source.subdomains, tileHost);
    // A caller's value of 0 or more, such as --refresh, overrides the options file; a negative one
    // keeps the options file's `refreshdays`.
    request.refreshDays = refreshDays >= 0 ? refreshDays : request.source.refreshDays;
    request.attemptDeadline = std::chrono::seconds(request.source.timeout);

    request.confirmTiles = kDefaultConfirmTiles;
    // Only a text that converts to a non-negative int replaces 100000: "-5" keeps the default, and
    // "0" makes any area of one tile or more ask.
    const std::string limitText = IniFile(optionsFile).readString(optionsfile::kMain, optionsfile::kConfirmTiles, "");
    int written = 0;
    if (TryStrToInt(limitText, written) && written >= 0) request.confirmTiles = written;
    return std::nullopt;
}

// The four coordinates, in the window's order of conversion: top, left,
// bottom, right.
std::optional<DownloadRefusal> CheckArea(DownloadRequest& request, bool numbers)
{
    // `numbers` is false when any of the four texts failed to convert.
    if (!numbers) return Box("latitute and longitude can not empty");
    // A coordinate of exactly 0 is treated as an empty field and refused.
    if (request.top == 0.0 || request.bottom == 0.0 || request.right == 0.0 || request.left == 0.0)
        return Box("Latitude and Longitude can not be leave empty");
    // Each value is range-checked in this order, and the first problem found is refused.
    for (const auto& [field, value] : {std::pair<const char*, double>{"Top Latitude", request.top},
                                       {"Bottom Latitude", request.bottom},
                                       {"Left Longitude", request.left},
                                       {"Right Longitude", request.right}}) {
        const std::string problem = CoordinateProblem(field, value);
        if (!problem.empty()) return Box(problem);
    }
    // Equal edges pass: top == bottom or left == right is not refused here.
    if (request.top < request.bottom) return Box("Top Latitude must bigger than bottom latitude");
    if (request.left > request.right) return Box("Right Longitude must bigger than Left Longitude");
    return std::nullopt;
}

std::optional<DownloadRefusal> CheckProjectName(const std::string& projectName, const std::string& savePath)
{
    // Control characters are checked first, in the name and then in the path, before the name's
    // own rules.
    std::string problem = ControlCharacterProblem("Project Name", projectName);
    if (problem.empty()) problem = ControlCharacterProblem("Path to Save", savePath);
    if (!problem.empty()) return Box(problem);
    if (!IsValidProjectName(projectName))
        return Box("The project name is invalid,please use another project name", "Project Name Invalid");
    if (IsProjectNameTooLong(projectName)) return Box(ProjectNameTooLongText(), "Project Name Invalid");
    return std::nullopt;
}

std::optional<DownloadRefusal> CheckZoom(int zoom)
{
    if (zoom < kLowestDownloadZoom || zoom > kDeepestDownloadZoom) return Box("Zoom scale must be between 1 and 20");
    return std::nullopt;
}

// The grid the scan will find, and the tiles of it the shape touches.
void Estimate(DownloadRequest& request)
{
    // An empty shape is dropped, so the request falls back to the rectangle's estimate and
    // shapeTiles stays unset.
    if (request.shape && request.shape->empty()) request.shape.reset();
    if (request.shape) {
        // The touched tiles are built once for the zoom level, used for the estimate, and then
        // kept on the request as a shared_ptr to const.
        auto tiles = std::make_shared<const ShapeTiles>(*request.shape, request.zoom);
        request.estimate =
            EstimateShapedGrid(request.zoom, request.top, request.left, request.bottom, request.right, *tiles);
        request.shapeTiles = std::move(tiles);
    } else {
        request.estimate = EstimateGrid(request.zoom, request.top, request.left, request.bottom, request.right);
    }
}

std::string FolderOf(const std::string& file)
{
    // "maps/trip.tqp" gives "maps/", "/trip.tqp" gives "/", and a bare "trip.tqp" gives "./".
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1);
}

} // namespace

std::string DownloadRequest::confirmationQuestion() const
{
    const long long tiles = estimate.tiles();
    // Asks only above the limit: with the default, 100000 tiles ask nothing and 100001 ask.
    if (tiles <= confirmTiles) return std::string();
    const std::string ofRectangle =
        shape ? " of the " + WithThousands(estimate.rectangleTiles()) + " in its rectangle" : "";
    return "This area holds about " + WithThousands(tiles) + " tiles" + ofRectangle + " (about " +
           SizeInGigabytes(tiles) + " GB at 20 KB a tile). Download them?";
}

RequestOrRefusal RequestFromFields(const DownloadFields& fields, std::optional<AreaShape> shape,
                                   const std::string& optionsFile, int refreshDays)
{
    DownloadRequest request;
    if (auto refusal = ReadOptions(optionsFile, refreshDays, request)) return *refusal;

    request.topText = fields.topLatitude;
    request.leftText = fields.leftLongitude;
    request.bottomText = fields.bottomLatitude;
    request.rightText = fields.rightLongitude;
    // && stops at the first failed conversion, so later values stay unconverted; CheckArea refuses
    // on `numbers` before it reads them.
    const bool numbers = TryStrToFloat(request.topText, request.top) && TryStrToFloat(request.leftText, request.left) &&
                         TryStrToFloat(request.bottomText, request.bottom) &&
                         TryStrToFloat(request.rightText, request.right);
    if (auto refusal = CheckArea(request, numbers)) return *refusal;

    // The extension is added first, so the name checks and paths see the file name.
    const std::string projectName = EnsureProjectExtension(fields.projectName);
    if (auto refusal = CheckProjectName(projectName, fields.savePath)) return *refusal;

    try {
        // Text that does not convert throws ConversionError, which is refused as an Error with its
        // message.
        request.zoom = StrToInt(fields.zoom);
    } catch (const ConversionError& error) {
        return DownloadRefusal{DownloadRefusal::Kind::Error, error.what(), ""};
    }
    if (auto refusal = CheckZoom(request.zoom)) return *refusal;

    // Paths are formed only after every check has passed.
    request.paths = FormProjectPaths(fields.savePath, projectName);
    // Set before Estimate, which drops the shape if it is empty.
    request.shape = std::move(shape);
    Estimate(request);
    return request;
}

RequestOrRefusal RequestFromProject(const Project& project, const std::string& projectFile,
                                    std::optional<AreaShape> shape, const std::string& optionsFile, int refreshDays)
{
    DownloadRequest request;
    // A project that fails its own check is refused as an Error, before the options file is read.
    const std::string problem = DownloadProblem(project);
    if (!problem.empty()) return DownloadRefusal{DownloadRefusal::Kind::Error, problem, ""};
    if (auto refusal = ReadOptions(optionsFile, refreshDays, request)) return *refusal;

    bool numbers = true;
    // The text is copied even when the value is missing; the value is written only when present,
    // and `numbers` turns false for an absent coordinate or one without a value.
    const auto take = [&numbers](const std::optional<ProjectCoordinate>& coordinate, double& value, std::string& text) {
        text = coordinate ? coordinate->text : std::string();
        numbers = numbers && coordinate && coordinate->value;
        if (coordinate && coordinate->value) value = *coordinate->value;
    };
    take(project.topLatitude, request.top, request.topText);
    take(project.leftLongitude, request.left, request.leftText);
    take(project.bottomLatitude, request.bottom, request.bottomText);
    take(project.rightLongitude, request.right, request.rightText);
    // With a shape, its bounds replace all four of the project's coordinates and `numbers` is
    // recomputed from them, so a project without coordinates still passes when a shape is given.
    if (shape) {
        // The shape's bounding box is the rectangle, in the texts the window
        // would show for it.
        const BoundsTexts bounds = BoundsFieldTexts(ShapeBounds(*shape));
        request.topText = bounds.top;
        request.leftText = bounds.left;
        request.bottomText = bounds.bottom;
        request.rightText = bounds.right;
        // The values are read back from these texts, so they are exactly what the texts show.
        numbers = TryStrToFloat(request.topText, request.top) && TryStrToFloat(request.leftText, request.left) &&
                  TryStrToFloat(request.bottomText, request.bottom) && TryStrToFloat(request.rightText, request.right);
    }
    if (auto refusal = CheckArea(request, numbers)) return *refusal;

    // The project is where its file is: a folder moved or renamed, or a file
    // received from someone, is worked on there and nowhere else.
    const std::size_t slash = projectFile.rfind('/');
    // "/data/alps.tqp" gives the file name "alps.tqp" and the folder "/data/".
    const std::string fileName = slash == std::string::npos ? projectFile : projectFile.substr(slash + 1);
    const std::string projectName = EnsureProjectExtension(fileName);
    const std::string saveFolder = FolderOf(projectFile);
    if (auto refusal = CheckProjectName(projectName, saveFolder)) return *refusal;
    // A project without a scale value uses kDefaultScale, which then goes through the same zoom
    // check.
    request.zoom = project.scale.value.value_or(Project::kDefaultScale);
    if (auto refusal = CheckZoom(request.zoom)) return *refusal;

    request.paths = FormProjectPaths(saveFolder, projectName);
    // A differing folder or name does not refuse the download; each difference only becomes a
    // note, and the download keeps the file's folder and name.
    if (SaveFolderOf(*project.saveDirectory) != saveFolder)
        request.notes.push_back("The project file names the folder " + *project.saveDirectory +
                                "; the download works beside the file, in " + saveFolder);
    if (*project.name != projectName)
        request.notes.push_back("The project file names the project " + *project.name +
                                "; the download keeps the file's own name, " + projectName);
    request.shape = std::move(shape);
    Estimate(request);
    return request;
}

} // namespace tessaro
