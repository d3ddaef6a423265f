#pragma once

#include "CombineWindow.h"
#include "MosaicWriter.h"

#include <string>

namespace tessaro {

// What the combine command needs of the window that runs it, beyond the
// mosaic writer's log and events. The combine window implements it with its
// controls and message boxes, stitchr's command line with its standard
// streams.
//
// Threads: called on the thread that runs the command only.
class CombineCommandWindow : public CombineWindow {
public:
    virtual void clearLog() = 0;
    // A box with one OK button and no icon.
    virtual void showMessage(const std::string& title, const std::string& text) = 0;
    // The output name once the ".bmp" rule has been applied (Edit2).
    virtual void showOutputName(const std::string& name) = 0;
    // The mosaic file being written (status panel 1).
    virtual void showCurrentFile(const std::string& path) = 0;
    // True while the files are written, until the closing box has gone: the
    // command must not be started again meanwhile.
    virtual void setCombining(bool combining) = 0;
};

// Keeps the command closed (setCombining) for the whole run, whatever way it
// ends, so that the run is never entered twice from the events it lets
// through.
class CombiningClosed {
public:
    explicit CombiningClosed(CombineCommandWindow& window);
    ~CombiningClosed();
    CombiningClosed(const CombiningClosed&) = delete;
    CombiningClosed& operator=(const CombiningClosed&) = delete;

private:
    CombineCommandWindow& window_;
};

// How a run of the command went.
struct CombineRun {
    // The checks passed and the planned files were attempted.
    bool planned = false;
    long long bands = 0;
    // Bands that stand under their names, each with its world files when
    // the project says where it lies.
    long long created = 0;
    // The signal (Ctrl+C, SIGTERM, SIGPIPE) that ended the run, or 0. The
    // band being written has gone; the program should end now.
    int interruptedBy = 0;

    bool complete() const { return planned && created == bands && interruptedBy == 0; }
};

// The combine command of "Combine Images...": checks the project and the
// output name, plans the bands within `sizeLimit` bytes (already converted
// from the size field), writes each band with WriteMosaicFile and places it
// on the earth with a world file and a GDAL sidecar when the project file
// says where its tiles lie, and ends with the closing box. Failures reach the
// user through `window` as boxes and log lines, each failed band with its
// cause on the line after it. Band temporaries that a killed combine left in
// the output's folder are removed first. While the bands or a map file are
// written, Ctrl+C, SIGTERM and SIGPIPE end the run (CombineInterruption)
// instead of the program, without the closing box.
CombineRun RunCombineCommand(long long sizeLimit, const std::string& projectFile, const std::string& outputText,
                             CombineCommandWindow& window, const MosaicWriterOptions& options);

} // namespace tessaro
