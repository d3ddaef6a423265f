#pragma once

#include <string>

namespace tessaro {

// What the mosaic writer needs of the combine window, and nothing more. The
// real window implements it with Qt widgets; tests implement it with a
// recorder.
//
// Threads: the writer calls both operations on the window's thread only (its
// decoding threads never touch the window).
class CombineWindow {
public:
    virtual ~CombineWindow() = default;

    // Adds one line at the end of the combine log.
    virtual void appendLogLine(const std::string& line) = 0;

    // Lets the window handle what is pending (repaint, scroll the log, clicks
    // on the other controls) and returns.
    virtual void processEvents() = 0;
};

} // namespace tessaro
