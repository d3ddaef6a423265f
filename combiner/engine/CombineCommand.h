#pragma once

#include "CombineEvents.h"
#include "CombineFeedback.h"
#include "CombineRequest.h"

#include <optional>
#include <string>

namespace tessaro {

// The combine command of "Combine Images...", on the thread that calls it
// (the combine job's): checks the project and the output name, plans the
// bands within the request's size limit, writes each band with
// WriteMosaicFile and places it on the earth with a world file and a GDAL
// sidecar when the project file says where its tiles lie; or writes the map
// file that the output name's suffix asks for (RunMapFileCommand). Reports
// through `feedback`: the output name once its suffix rule is applied, each
// file as it starts and ends, the log lines (each failed file with its cause
// on the line after it) and the progress. Returns how it ended, with the box
// that tells the user of it. Band temporaries that a killed combine left in
// the output's folder are removed first. While the bands or a map file are
// written, Ctrl+C, SIGTERM and SIGPIPE end the run (CombineInterruption)
// instead of the program, without the closing box, and so does a cancel of
// `feedback`. Throws only for what it does not check for.
CombineResult RunCombine(const CombineRequest& request, CombineFeedback& feedback);

// The end of a run that a check refused: the text as a log line (unless
// `logged` is false) and in an "Error" box.
CombineResult RefusedCombine(CombineFeedback& feedback, const std::string& text, bool logged = true);

// A planned file that failed: " failed to save to the disk !" after its path
// and the cause on the line after, when there is one.
void FileFailed(CombineFeedback& feedback, CombineResult& result, const std::string& path,
                const std::optional<std::string>& cause);

// The end of a run whose files were attempted: interrupted by `signal`,
// stopped by its owner, or over with the closing box.
CombineResult EndOfCombine(CombineResult result, const CombineFeedback& feedback, int signal);

} // namespace tessaro
