#pragma once

#include <cstddef>
#include <string>

namespace tessaro {

// Extension rule: appends ".tqp" unless the name's last four characters are
// exactly ".tqp" (letter case respected). "Area.TQP" -> "Area.TQP.tqp".
std::string EnsureProjectExtension(const std::string& name);

// Project-name rule, for a name that has passed the extension rule: refuses
// a name holding any of  " * / : < > ? \ |  and a name whose stem (the name
// without ".tqp") is empty, "." or "..", which would put the project's files
// into the save folder's parent or make them hidden files of it. Bytes
// above 127 are never refused; control bytes are refused by the callers'
// check of every typed value (ControlCharacterProblem).
bool IsValidProjectName(const std::string& name);

// The longest project name, in bytes and with its extension, whose files
// all fit the file system's 255 bytes of a file name, even while they are
// written under a temporary name: the longest of them is "<stem>.failed"
// (three bytes more than the name) with a temporary suffix of up to 33
// bytes (".part-<pid>-<thread>-<time>-<attempt>").
inline constexpr std::size_t kLongestProjectName = 255 - 3 - 33;

// True when the name passes kLongestProjectName.
bool IsProjectNameTooLong(const std::string& name);
// What a caller says of such a name, with the title "Project Name Invalid".
std::string ProjectNameTooLongText();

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

// The zoom levels of a download: beyond 20 the scan's 0.0001 degree step is
// wider than a tile and would skip tiles. The main window's and the options
// dialog's zoom spinners keep to them too.
constexpr int kLowestDownloadZoom = 1;
constexpr int kDeepestDownloadZoom = 20;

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
