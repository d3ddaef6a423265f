/*
 * Checks and completes project names and builds a project's paths from its save folder and name by
 * plain concatenation. A typed name passes EnsureProjectExtension first, then IsValidProjectName
 * and IsProjectNameTooLong. FormProjectPaths takes the completed name and derives the stem,
 * picture folder and log file from it, and TileFilePath places each tile in that picture folder.
 */
#include "ProjectPaths.h"

#include <string_view>

namespace tessaro {

namespace {

constexpr std::string_view kReservedNameCharacters = "\"*/:<>?\\|";

bool isReserved(unsigned char c)
{
    // Only printable ASCII can be reserved, so bytes from 128 up, as in UTF-8 names, always pass.
    return c >= 32 && c <= 127 && kReservedNameCharacters.find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

std::string EnsureProjectExtension(const std::string& name)
{
    constexpr std::string_view extension = ".tqp";
    const std::string_view tail = name.size() >= extension.size()
                                      ? std::string_view(name).substr(name.size() - extension.size())
                                      : std::string_view(name);
    // "Area" gives "Area.tqp". A name of fewer than four characters is compared whole, so it never
    // matches and always gets the extension.
    return tail == extension ? name : name + std::string(extension);
}

bool IsValidProjectName(const std::string& name)
{
    constexpr std::string_view extension = ".tqp";
    std::string_view stem = name;
    if (stem.size() >= extension.size() && stem.substr(stem.size() - extension.size()) == extension)
        stem.remove_suffix(extension.size());
    if (stem.empty() || stem == "." || stem == "..") return false;
    return !ContainsReservedNameCharacter(name);
}

bool IsProjectNameTooLong(const std::string& name)
{
    return name.size() > kLongestProjectName;
}

std::string ProjectNameTooLongText()
{
    return "The project name is too long,please use a name of at most " + std::to_string(kLongestProjectName) +
           " bytes";
}

bool ContainsReservedNameCharacter(const std::string& name)
{
    for (char c : name)
        if (isReserved(static_cast<unsigned char>(c))) return true;
    return false;
}

std::string SaveFolderOf(const std::string& savePath)
{
    if (!savePath.empty() && savePath.back() == '/') return savePath;
    return savePath + "/";
}

ProjectPaths FormProjectPaths(const std::string& savePath, const std::string& projectName)
{
    ProjectPaths paths;
    paths.projectName = projectName;
    // "MyProject.tqp" gives "MyProject". A name shorter than four characters gives an empty stem,
    // so the picture folder ends in "//" and the log file becomes save folder + ".log".
    paths.projectStem = projectName.size() >= 4 ? projectName.substr(0, projectName.size() - 4) : std::string();
    paths.saveFolder = SaveFolderOf(savePath);
    paths.projectFile = paths.saveFolder + projectName;
    paths.pictureFolder = paths.saveFolder + paths.projectStem + "/";
    paths.logFile = paths.saveFolder + paths.projectStem + ".log";
    return paths;
}

std::string TileFileName(int rowNumber, int columnIndex)
{
    // Row number 1100 and column 7 give "1100-7.jpeg".
    return std::to_string(rowNumber) + "-" + std::to_string(columnIndex) + ".jpeg";
}

std::string TileFilePath(const std::string& pictureFolder, int rowNumber, int columnIndex)
{
    return pictureFolder + TileFileName(rowNumber, columnIndex);
}

} // namespace tessaro
