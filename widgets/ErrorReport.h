#pragma once

// Local
#include "Messages.h"

// Qt
#include <QString>

#include <exception>
#include <utility>

namespace tessaro {

// The general error report. Runs the body of an event handler: Qt must never
// see an exception leave a handler, so whatever escapes the body is shown
// through Messages::reportError, and the program carries on.
template <typename Body> void ReportErrors(Messages& messages, Body&& body)
{
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& error) {
        messages.reportError(QString::fromStdString(error.what()));
    } catch (...) {
        messages.reportError(QStringLiteral("Unknown error"));
    }
}

} // namespace tessaro
