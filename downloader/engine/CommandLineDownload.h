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

// What `tessaro --download` is asked besides the project.
struct CommandLineChoices {
    // 0 or more: tiles older than that many days are asked for again,
    // whatever the options file's `refreshdays` says (--refresh DAYS).
    int refreshDays = -1;
    // With an area file its shape replaces the project's area: the Area keys
    // get its bounding box and the job fetches only the tiles it touches.
    AreaRequest area;
    // --yes: an area above the options' `confirmtiles` is fetched; without
    // it such an area is refused, as the window's question answered No.
    bool yes = false;
};

// `tessaro --download PROJECT.tqp`: the project's area, zoom level and name
// go through the window's checks into a download job, worked beside the
// project file (DownloadChecks.h), with the tile service of `optionsFile`.
// The job's lines go to the log stream as they come, the text of its end box
// to the messages stream. Returns once the job has ended. `interrupted` is
// polled meanwhile; once it holds, the job is stopped as by the Stop
// command, keeping its whole tiles and writing its account.
DownloadOutcome DownloadFromCommandLine(const std::string& projectFile, const std::string& optionsFile,
                                        const ConsoleStreams& streams, const std::function<bool()>& interrupted,
                                        const CommandLineChoices& choices = {});

// Ctrl+C for the life of the object: the first SIGINT only raises a flag
// (read by raised()), which the command line turns into Stop; a second one
// ends the program as Ctrl+C normally does. One at a time.
class InterruptSignal {
public:
    InterruptSignal();
    ~InterruptSignal();
    InterruptSignal(const InterruptSignal&) = delete;
    InterruptSignal& operator=(const InterruptSignal&) = delete;

    static bool raised();
};

} // namespace tessaro
