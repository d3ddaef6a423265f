#pragma once

#include <string>

namespace tessaro {

// The local date and time as log lines show them: the system locale's short
// date format, a blank, and its long time format. Qt knows the locale's
// formats, so this one function links Qt Core; the rest of common/ does not.
std::string LogDateTime();

} // namespace tessaro
