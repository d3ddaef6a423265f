/*
 * Reads a project file's keys into a Project once and judges them separately for each use.
 * ReadProject pulls every key through Read, which tells a missing key from an empty one by a
 * sentinel default. It converts Scale, the Pictures numbers and the coordinates, keeping the
 * conversion's message instead of throwing. DownloadProblem, PicturesProblem and CoordinateProblem
 * then only inspect the stored fields and return the first reason in words, or an empty string.
 */
#include "Project.h"

#include "ControlCharacters.h"
#include "Conversions.h"
#include "IniFile.h"
#include "ProjectFile.h"
#include "ProjectPaths.h"

#include <cmath>
#include <cstring>

namespace tessaro {

namespace {

// A value that no line of an INI file can hold: the key is missing.
const std::string kMissing = "\n";

std::optional<std::string> Read(const IniFile& file, const char* section, const char* key)
{
    std::string value = file.readString(section, key, kMissing);
    // A result equal to the sentinel is taken as a missing key; an empty value is kept as an empty
    // string.
    if (value == kMissing) return std::nullopt;
    return value;
}

ProjectInteger ReadInteger(const IniFile& file, const char* section, const char* key)
{
    ProjectInteger number;
    number.text = Read(file, section, key);
    // A missing key leaves both value and problem empty, so callers can see it only through text.
    if (!number.text) return number;
    try {
        number.value = StrToInt(*number.text);
    } catch (const ConversionError& error) {
        number.problem = error.what();
    }
    return number;
}

std::optional<ProjectCoordinate> ReadCoordinate(const IniFile& file, const char* key)
{
    const std::optional<std::string> text = Read(file, projectfile::kArea, key);
    // Unlike the integers, a missing coordinate is std::nullopt as a whole rather than an object
    // with no text.
    if (!text) return std::nullopt;
    ProjectCoordinate coordinate;
    coordinate.text = *text;
    try {
        coordinate.value = StrToFloat(*text);
    } catch (const ConversionError& error) {
        coordinate.problem = error.what();
    }
    return coordinate;
}

std::string MissingKey(const char* section, const char* key)
{
    return std::string("The project file has no ") + key + " in its " + section + " section";
}

} // namespace

Project ReadProject(const std::string& path)
{
    namespace key = projectfile;
    const IniFile file(path);
    Project project;
    // Each field is read on its own, so one bad key never hides another.
    project.name = Read(file, key::kMain, key::kProject);
    project.saveDirectory = Read(file, key::kMain, key::kSaveDirectory);
    project.picDirectory = Read(file, key::kMain, key::kPicDirectory);
    project.scale = ReadInteger(file, key::kMain, key::kScale);
    project.topLatitude = ReadCoordinate(file, key::kTopLatitude);
    project.bottomLatitude = ReadCoordinate(file, key::kBottomLatitude);
    project.leftLongitude = ReadCoordinate(file, key::kLeftLongitude);
    project.rightLongitude = ReadCoordinate(file, key::kRightLongitude);
    project.min = ReadInteger(file, key::kPictures, key::kMin);
    project.max = ReadInteger(file, key::kPictures, key::kMax);
    project.x = ReadInteger(file, key::kPictures, key::kX);
    project.y = ReadInteger(file, key::kPictures, key::kY);
    return project;
}

std::string DownloadProblem(const Project& project)
{
    namespace key = projectfile;
    // Without them the job's files would land in the root folder or the
    // working folder, wherever the command happened to run.
    if (!project.name) return MissingKey(key::kMain, key::kProject);
    if (!project.saveDirectory) return MissingKey(key::kMain, key::kSaveDirectory);
    std::string problem = ControlCharacterProblem(key::kProject, *project.name);
    if (problem.empty()) problem = ControlCharacterProblem(key::kSaveDirectory, *project.saveDirectory);
    if (!problem.empty()) return problem;
    // A Scale that is present but not a number is reported here, before the range check, which
    // would otherwise see the default 13.
    if (!project.scale.problem.empty()) return project.scale.problem;
    const int zoom = project.scale.value.value_or(Project::kDefaultScale);
    if (zoom < kLowestDownloadZoom || zoom > kDeepestDownloadZoom) return "Zoom scale must be between 1 and 20";
    return std::string();
}

std::string PicturesProblem(const Project& project)
{
    // All four keys absent means the scan never wrote its results; if any one is present, the
    // numeric checks run.
    if (!project.min.text && !project.max.text && !project.x.text && !project.y.text)
        return "The project file has no Pictures section: its download has not finished";
    const int columns = project.x.orZero();
    const int rows = project.y.orZero();
    const int first = project.min.orZero();
    const int last = project.max.orZero();
    // Missing or non-numeric counts read as 0 through orZero, so an absent x yields "has 0
    // columns".
    if (columns < 1)
        return "The project file's grid has " + IntToStr(columns) + " columns (Pictures x); it needs at least 1";
    if (rows < 1) return "The project file's grid has " + IntToStr(rows) + " rows (Pictures y); it needs at least 1";
    // For example, Min 5 with Max 3 gives "...(Pictures Max 3) is below its first (Min 5)"; equal
    // values pass.
    if (last < first)
        return "The project file's last row number (Pictures Max " + IntToStr(last) + ") is below its first (Min " +
               IntToStr(first) + ")";
    return std::string();
}

std::string CoordinateProblem(const char* field, double value)
{
    // The field name decides the range: any name containing Latitude gets 90 and the others 180,
    // so a Top Latitude of 91 gives "Top Latitude must lie between -90 and 90".
    const bool latitude = std::strstr(field, "Latitude") != nullptr;
    const int limit = latitude ? 90 : 180;
    // Beyond them the map has no point, and a number too large for the
    // scan's steps would never reach the bottom or the right edge.
    if (!std::isfinite(value) || value < -limit || value > limit)
        return std::string(field) + " must lie between -" + IntToStr(limit) + " and " + IntToStr(limit);
    // The tile east of 180 is the map's first, at -180: an area that begins
    // there would be drawn at the other end of the map.
    if (std::strcmp(field, "Left Longitude") == 0 && value == 180)
        return "Left Longitude must lie below 180, where the map begins again at -180";
    return std::string();
}

} // namespace tessaro
