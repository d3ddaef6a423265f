#include "ProjectPaths.h"

#include <string_view>

namespace tessaro {

namespace {

constexpr std::string_view kReservedNameCharacters = "\"*/:<>?\\|";

bool isReserved(unsigned char c)
{
    return c >= 32 && c <= 127 && kReservedNameCharacters.find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

std::string EnsureProjectExtension(const std::string& name)
{
    constexpr std::string_view extension = ".tqp";
    const std::string_view tail = name.size() >= extension.size()
                                      ? std::string_view(name).substr(name.size() - extension.size())
                                      : std::string_view(name);
    return tail == extension ? name : name + std::string(extension);
}

bool IsValidProjectName(const std::string& name)
{
    return !ContainsReservedNameCharacter(name);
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
    paths.projectStem = projectName.size() >= 4 ? projectName.substr(0, projectName.size() - 4) : std::string();
    paths.saveFolder = SaveFolderOf(savePath);
    paths.projectFile = paths.saveFolder + projectName;
    paths.pictureFolder = paths.saveFolder + paths.projectStem + "/";
    paths.logFile = paths.saveFolder + paths.projectStem + ".log";
    return paths;
}

std::string TileFileName(int rowNumber, int columnIndex)
{
    return std::to_string(rowNumber) + "-" + std::to_string(columnIndex) + ".jpeg";
}

std::string TileFilePath(const std::string& pictureFolder, int rowNumber, int columnIndex)
{
    return pictureFolder + TileFileName(rowNumber, columnIndex);
}

} // namespace tessaro
