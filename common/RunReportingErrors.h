#pragma once

#include <exception>
#include <string>
#include <utility>

namespace tessaro {

// Runs the body of a window's event handler. The GUI toolkit must never see
// an exception leave a handler, so whatever escapes the body is handed, as
// its text, to `report`, which shows it to the user; the program carries on.
template <typename Body, typename Report> void RunReportingErrors(Body&& body, Report&& report)
{
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& error) {
        report(std::string(error.what()));
    } catch (...) {
        report(std::string("Unknown error"));
    }
}

} // namespace tessaro
