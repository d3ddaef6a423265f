#pragma once

#include "AreaFile.h"

#include <functional>
#include <ostream>
#include <string>

namespace tessaro {

// Where `tessaro --download` writes: the log memo's lines, the texts of the
// window's boxes, and the progress (a bar when `progressOnTerminal`, which
// steps aside for the log's lines when `logOnTheSameTerminal`).
struct ConsoleStreams {
    std::ostream& log;
    std::ostream& messages;
    std::ostream& progress;
    bool progressOnTerminal = false;
    bool logOnTheSameTerminal = false;
};

// How a run of `tessaro --download` ended.
struct DownloadOutcome {
    // 0: every tile of the grid is on disk; 1: some are missing (the account
    // says how many); 2: the project failed a check or the job ended with an
    // error (its text on the messages stream); 130: stopped by Ctrl+C.
    int status = 2;
};

// `--area FILE [--corridor METRES]`: the area of a GeoJSON, KML or GPX file,
// lines widened by the corridor on each side; no file keeps the project's own
// area (its shape file, if it has one).
struct AreaRequest {
    std::string file;
    double corridorMetres = kDefaultCorridorMetres;
};

// `tessaro --download PROJECT.tqp`: the project's area, zoom level, name and
// save folder (its Main and Area keys, read as Open Project reads them) go
// through the same download job as the window's Download button, with the
// tile service of `optionsFile`. Returns once every worker has ended. `interrupted` is polled while the job
// processes its events; once it holds, the job gets the Stop command. After
// a completed job the account of the grid's tiles follows the job's lines.
// `refreshDays` of 0 or more: tiles older than that many days are asked for
// again, whatever the options file's `refreshdays` says (--refresh DAYS).
// With an area file its shape replaces the project's area: the Area keys
// get its bounding box and the job fetches only the tiles it touches; a file
// that gives no area is refused with its message, before anything is written.
DownloadOutcome DownloadFromCommandLine(const std::string& projectFile, const std::string& optionsFile,
                                        const ConsoleStreams& streams, const std::function<bool()>& interrupted,
                                        int refreshDays = -1, const AreaRequest& area = {});

// Ctrl+C for the life of the object: the first SIGINT only raises a flag
// (read by raised()), which the job's event processing turns into Stop; a
// second one ends the program as Ctrl+C normally does. One at a time.
class InterruptSignal {
public:
    InterruptSignal();
    ~InterruptSignal();
    InterruptSignal(const InterruptSignal&) = delete;
    InterruptSignal& operator=(const InterruptSignal&) = delete;

    static bool raised();
};

} // namespace tessaro
