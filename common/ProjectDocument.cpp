/*
 * Keeps a project file's values as raw text and converts them only when a check asks.
 * ReadProjectDocument stores each key's text, or std::nullopt through a sentinel default.
 * ProjectDocument::text gives a string with a fallback, and integer gives a whole number with 0
 * for anything unreadable. DownloadProblem and PicturesProblem use these to return the first
 * reason in words, or an empty string.
 */
#include "ProjectDocument.h"

#include "ControlCharacters.h"
#include "Conversions.h"
#include "IniFile.h"
#include "ProjectFile.h"
#include "ProjectPaths.h"

namespace tessaro {

namespace {

// A value that no line of an INI file can hold: the key is missing.
const std::string kMissing = "\n";

std::optional<std::string> Read(const IniFile& file, const char* section, const char* key)
{
    std::string value = file.readString(section, key, kMissing);
    // A result equal to the sentinel is taken as a missing key; an empty value stays an empty
    // string.
    if (value == kMissing) return std::nullopt;
    return value;
}

std::string MissingKey(const char* section, const char* key)
{
    return std::string("The project file has no ") + key + " in its " + section + " section";
}

} // namespace

std::string ProjectDocument::text(const std::optional<std::string>& value, const std::string& fallback)
{
    return value ? *value : fallback;
}

int ProjectDocument::integer(const std::optional<std::string>& value)
{
    int number = 0;
    // Any failed conversion returns 0, whatever TryStrToInt left in number; "abc" and a missing
    // key both give 0.
    if (!value || !TryStrToInt(*value, number)) return 0;
    return number;
}

ProjectDocument ReadProjectDocument(const std::string& path)
{
    namespace key = projectfile;
    const IniFile file(path);
    ProjectDocument project;
    // Keys are read one by one with no conversion, so a bad number is found only by the check that
    // needs it.
    project.project = Read(file, key::kMain, key::kProject);
    project.saveDirectory = Read(file, key::kMain, key::kSaveDirectory);
    project.picDirectory = Read(file, key::kMain, key::kPicDirectory);
    project.scale = Read(file, key::kMain, key::kScale);
    project.topLatitude = Read(file, key::kArea, key::kTopLatitude);
    project.bottomLatitude = Read(file, key::kArea, key::kBottomLatitude);
    project.leftLongitude = Read(file, key::kArea, key::kLeftLongitude);
    project.rightLongitude = Read(file, key::kArea, key::kRightLongitude);
    project.min = Read(file, key::kPictures, key::kMin);
    project.max = Read(file, key::kPictures, key::kMax);
    project.x = Read(file, key::kPictures, key::kX);
    project.y = Read(file, key::kPictures, key::kY);
    return project;
}

std::string DownloadProblem(const ProjectDocument& project)
{
    namespace key = projectfile;
    // Without them the job's files would land in the root folder or the
    // working folder, wherever the command happened to run.
    if (!project.project) return MissingKey(key::kMain, key::kProject);
    if (!project.saveDirectory) return MissingKey(key::kMain, key::kSaveDirectory);
    std::string problem = ControlCharacterProblem(key::kProject, *project.project);
    if (problem.empty()) problem = ControlCharacterProblem(key::kSaveDirectory, *project.saveDirectory);
    if (!problem.empty()) return problem;
    int zoom = 0;
    try {
        // A missing Scale falls back to the text "13"; a Scale that is present but not a number
        // throws, and the conversion's message becomes the answer.
        zoom = StrToInt(ProjectDocument::text(project.scale, kDefaultProjectScale));
    } catch (const ConversionError& error) {
        return error.what();
    }
    if (zoom < kLowestDownloadZoom || zoom > kDeepestDownloadZoom) return "Zoom scale must be between 1 and 20";
    return std::string();
}

std::string PicturesProblem(const ProjectDocument& project)
{
    // The section is taken as never written only when all four Pictures keys are absent.
    if (!project.min && !project.max && !project.x && !project.y)
        return "The project file has no Pictures section: its download has not finished";
    // Missing or non-numeric values read as 0, so the column and row checks below catch them too.
    const int columns = ProjectDocument::integer(project.x);
    const int rows = ProjectDocument::integer(project.y);
    const int first = ProjectDocument::integer(project.min);
    const int last = ProjectDocument::integer(project.max);
    if (columns < 1)
        return "The project file's grid has " + IntToStr(columns) + " columns (Pictures x); it needs at least 1";
    if (rows < 1) return "The project file's grid has " + IntToStr(rows) + " rows (Pictures y); it needs at least 1";
    // Min 5 with Max 3 is refused; equal values pass.
    if (last < first)
        return "The project file's last row number (Pictures Max " + IntToStr(last) + ") is below its first (Min " +
               IntToStr(first) + ")";
    return std::string();
}

} // namespace tessaro
