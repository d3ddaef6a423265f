#pragma once

#include "EventQueue.h"

#include <string>
#include <variant>
#include <vector>

namespace tessaro {

// How a combine ended.
enum class CombineEnd {
    Completed,   // every planned file stands under its name
    Incomplete,  // every planned file was attempted; `failures` says which failed and why
    Refused,     // a check failed before any file was started; the box says why
    Stopped,     // cancelled by its owner (a closed window): the file being written has gone
    Interrupted, // Ctrl+C, SIGTERM or SIGPIPE (`signal`): the file being written has gone
    Failed,      // an error the combine does not check for; `cause` holds its words
};

// A planned file that was not made, and why (the line the log shows after
// "<path> failed to save to the disk !").
struct CombineFailure {
    std::string path;
    std::string cause;
};

// The end of a combine, with the box that tells the user of it.
struct CombineResult {
    CombineEnd end = CombineEnd::Failed;
    // Planned files (bands, or the one map file), and those made.
    long long files = 0;
    long long created = 0;
    std::vector<CombineFailure> failures;
    int signal = 0; // Interrupted
    // The box that ends the run ("Error" and a refusal, "Info" and "Finish
    // combining image files !"); empty for Stopped, Interrupted and Failed.
    std::string title;
    std::string message;
    std::string cause; // Failed: for the general error report

    // The checks passed and the planned files were attempted.
    bool planned() const { return end != CombineEnd::Refused && end != CombineEnd::Failed; }
    bool complete() const { return end == CombineEnd::Completed; }
};

// Lines of the combine log, in order: those written since the last event.
struct CombineLogLines {
    std::vector<std::string> lines;
};

// The output name once its suffix rule has been applied (the window's Edit2).
struct CombineOutputName {
    std::string name;
};

// A band or map file is being written (the window's status panel).
struct CombineFileStarted {
    std::string path;
};

// A band or map file is done: made, or given up (its lines say why).
struct CombineFileEnded {
    std::string path;
    bool created = false;
};

// Steps done of the whole run: tile rows of the bands, or tiles of a map
// file's first overview. `total` is at least `done`.
struct CombineProgress {
    long long done = 0;
    long long total = 0;
};

// The last event of a combine.
struct CombineEnded {
    CombineResult result;
};

using CombineEvent = std::variant<CombineLogLines, CombineOutputName, CombineFileStarted, CombineFileEnded,
                                  CombineProgress, CombineEnded>;
using CombineListener = EventListener<CombineEvent>;
using CombineEventQueue = EventQueue<CombineEvent>;

} // namespace tessaro
