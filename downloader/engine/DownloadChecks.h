#pragma once

#include "DownloadRequest.h"

#include <optional>
#include <string>
#include <variant>

namespace tessaro {

struct Project;

// Why a download does not start, as the user is told: a box with its title,
// the platform's warning dialog, or the general error report (titled with
// the program's name).
struct DownloadRefusal {
    enum class Kind { Box, Warning, Error };
    Kind kind = Kind::Box;
    std::string text;
    std::string title;
};

using RequestOrRefusal = std::variant<DownloadRequest, DownloadRefusal>;

// The texts of the main window's fields that a download reads when it
// starts.
struct DownloadFields {
    std::string topLatitude;    // Edit3
    std::string leftLongitude;  // Edit2
    std::string bottomLatitude; // Edit1
    std::string rightLongitude; // Edit4
    std::string projectName;    // Edit7
    std::string savePath;       // Edit8
    std::string zoom;           // Edit6
};

// Tiles older than this many days are asked for again whatever the options
// file says; -1 leaves it to `refreshdays`.
inline constexpr int kRefreshAsOptionsSay = -1;

// The Download button's checks, in their order and words: the options file
// and its tile source, the four coordinates (numbers, not 0, on the earth,
// top not below bottom, left not east of right), the project name, the zoom
// level. Reads the options file; writes nothing. `shape`, when given, is the
// area and the fields hold its bounding box.
RequestOrRefusal RequestFromFields(const DownloadFields& fields, std::optional<AreaShape> shape,
                                   const std::string& optionsFile, int refreshDays = kRefreshAsOptionsSay);

// `tessaro --download`: the project's values with the same checks and
// words, worked beside `projectFile` (its folder is the save folder, its
// picture folder beside it); where the file records another SaveDirectory a
// note says so. `shape` replaces the project's area (its bounding box is the
// rectangle).
RequestOrRefusal RequestFromProject(const Project& project, const std::string& projectFile,
                                    std::optional<AreaShape> shape, const std::string& optionsFile,
                                    int refreshDays = kRefreshAsOptionsSay);

} // namespace tessaro
