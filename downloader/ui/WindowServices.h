#pragma once

// Local
#include "FileDialogs.h"
#include "Messages.h"
#include "Shell.h"

namespace tessaro {

// What the downloader's windows ask of the desktop: message boxes, file and
// folder dialogs, and its "open" action. The program builds the real ones and
// tests build recorders; either way they outlive every window given them.
// GUI thread only.
struct WindowServices {
    Messages& messages;
    FileDialogs& fileDialogs;
    Shell& shell;
};

} // namespace tessaro
