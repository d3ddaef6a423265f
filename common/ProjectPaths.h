#pragma once

#include <string>

namespace tessaro {

// Extension rule: appends ".tqp" unless the name's last four characters are
// exactly ".tqp" (letter case respected). "Area.TQP" -> "Area.TQP.tqp".
std::string EnsureProjectExtension(const std::string& name);

// Project-name rule: refuses a name holding any of  " * / : < > ? \ |
// Bytes outside 32..127 are never refused; the empty name is valid.
bool IsValidProjectName(const std::string& name);

// True when the text holds one of the nine characters that the project-name
// rule refuses (the combiner's output-name check wants at least one).
bool ContainsReservedNameCharacter(const std::string& name);

// The save path text with "/" appended unless it already ends in "/";
// an empty text becomes "/".
std::string SaveFolderOf(const std::string& savePath);

// Every path of a project, formed by plain concatenation. The project name
// must already have passed the extension rule.
struct ProjectPaths {
    std::string projectName;   // "MyProject.tqp"
    std::string projectStem;   // "MyProject" (the name without its last four characters)
    std::string saveFolder;    // "/home/u/duzivuvav/"
    std::string projectFile;   // save folder + project name
    std::string pictureFolder; // save folder + stem + "/"
    std::string logFile;       // save folder + stem + ".log"
};

ProjectPaths FormProjectPaths(const std::string& savePath, const std::string& projectName);

// First row number of every project, and the step between rows.
constexpr int kFirstRowNumber = 1000;
constexpr int kRowNumberStep = 100;

// Row r (1-based) has the row number 1000 + 100 * (r - 1).
constexpr int RowNumberOfRow(int row)
{
    return kFirstRowNumber + kRowNumberStep * (row - 1);
}

// "<row number>-<column index>.jpeg"
std::string TileFileName(int rowNumber, int columnIndex);

// picture folder + TileFileName(...)
std::string TileFilePath(const std::string& pictureFolder, int rowNumber, int columnIndex);

} // namespace tessaro
