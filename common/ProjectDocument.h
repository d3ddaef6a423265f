#pragma once

#include <optional>
#include <string>

namespace tessaro {

// The values of a project file (.tqp), read in one place for every program
// that reads one: `tessaro --download`, stitchr and glimpr.
//
// One error policy: reading never throws and never refuses. A key that the
// file does not hold (or a file that cannot be read) is std::nullopt, so a
// reader can tell "missing" from "empty"; texts are as the INI reader gives
// them. Whether the values are good enough is asked of the checks below,
// each for one use, which answer with the reason in words for the user.
struct ProjectDocument {
    // [Main]
    std::optional<std::string> project;
    std::optional<std::string> saveDirectory;
    std::optional<std::string> picDirectory;
    std::optional<std::string> scale;
    // [Area], the coordinate texts as the downloader wrote them.
    std::optional<std::string> topLatitude;
    std::optional<std::string> bottomLatitude;
    std::optional<std::string> leftLongitude;
    std::optional<std::string> rightLongitude;
    // [Pictures], written when a download has finished its scan.
    std::optional<std::string> min;
    std::optional<std::string> max;
    std::optional<std::string> x;
    std::optional<std::string> y;

    // A text value, or `fallback` when the key is missing.
    static std::string text(const std::optional<std::string>& value, const std::string& fallback = std::string());
    // A whole number as the desktop profile functions read it: 0 when the
    // key is missing or its value is no whole number.
    static int integer(const std::optional<std::string>& value);
};

// The zoom level of a project file without Scale, as Open Project reads it.
inline constexpr char kDefaultProjectScale[] = "13";

// Reads the file as it is on disk now.
ProjectDocument ReadProjectDocument(const std::string& path);

// Why `tessaro --download` cannot take the project's place and zoom level
// from it; empty when it can. In this order: a missing [Main] Project or
// SaveDirectory, a control character in either, a Scale that is no whole
// number (the conversion's own words), a Scale outside 1 to 20 (the window's
// "Zoom scale must be between 1 and 20"). A missing Scale is 13, as Open
// Project reads it.
std::string DownloadProblem(const ProjectDocument& project);

// Why the tile grid of [Pictures] cannot be combined; empty when it can: no
// Pictures section (a download that was stopped), fewer than one column (x)
// or row (y), a last row number (Max) below the first (Min).
std::string PicturesProblem(const ProjectDocument& project);

} // namespace tessaro
