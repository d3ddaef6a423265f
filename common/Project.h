#pragma once

#include <optional>
#include <string>

namespace tessaro {

// A whole number of a project file: the text as written and, when the text
// is one, its value. Read once; every reader asks the same object.
struct ProjectInteger {
    std::optional<std::string> text; // std::nullopt: the key is missing
    std::optional<int> value;        // std::nullopt: missing, or no whole number
    // The conversion's own words for a text that is no whole number
    // ("'abc' is not a valid integer value"); empty otherwise.
    std::string problem;

    // As the desktop profile functions read it: 0 when missing or no number.
    int orZero() const { return value.value_or(0); }
};

// A coordinate of the Area section: its text, which the downloader writes
// back byte for byte, and its value when the text is a number.
struct ProjectCoordinate {
    std::string text;
    std::optional<double> value;
    std::string problem; // "'x' is not a valid floating point value"
};

// The values of a project file (.tqp), read in one place for every program
// that reads one: `tessaro --download`, stitchr and glimpr.
//
// One error policy: reading never throws and never refuses. A key that the
// file does not hold (or a file that cannot be read) is std::nullopt, so a
// reader can tell "missing" from "empty"; numbers are converted once, here.
// Whether the values are good enough is asked of the checks below, each for
// one use, which answer with the reason in words for the user.
struct Project {
    // [Main]
    std::optional<std::string> name; // Project
    std::optional<std::string> saveDirectory;
    std::optional<std::string> picDirectory;
    ProjectInteger scale;
    // [Area]
    std::optional<ProjectCoordinate> topLatitude;
    std::optional<ProjectCoordinate> bottomLatitude;
    std::optional<ProjectCoordinate> leftLongitude;
    std::optional<ProjectCoordinate> rightLongitude;
    // [Pictures], written when a download has finished its scan.
    ProjectInteger min;
    ProjectInteger max;
    ProjectInteger x;
    ProjectInteger y;

    // The zoom level as Open Project reads it: 13 without Scale.
    static constexpr int kDefaultScale = 13;
};

// The zoom level of a project file without Scale, as Open Project reads it.
inline constexpr char kDefaultProjectScale[] = "13";

// Reads the file as it is on disk now.
Project ReadProject(const std::string& path);

// Why `tessaro --download` cannot take the project's place and zoom level
// from it; empty when it can. In this order: a missing [Main] Project or
// SaveDirectory, a control character in either, a Scale that is no whole
// number (the conversion's own words), a Scale outside 1 to 20 (the window's
// "Zoom scale must be between 1 and 20"). A missing Scale is 13, as Open
// Project reads it.
std::string DownloadProblem(const Project& project);

// Why the tile grid of [Pictures] cannot be combined; empty when it can: no
// Pictures section (a download that was stopped), fewer than one column (x)
// or row (y), a last row number (Max) below the first (Min).
std::string PicturesProblem(const Project& project);

// The download's check of one coordinate: "<field> must lie between -<limit>
// and <limit>" for a value beyond the earth's, or not finite; a left
// longitude of 180 has no map east of it and is refused too. Empty when the
// value is good. `field` is "Top Latitude", "Bottom Latitude", "Left
// Longitude" or "Right Longitude". A latitude beyond the map's edge (85.0511)
// is fine: it reaches the edge row.
std::string CoordinateProblem(const char* field, double value);

} // namespace tessaro
