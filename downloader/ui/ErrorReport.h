#pragma once

#include "Messages.h"

#include <exception>
#include <utility>

namespace tessaro {

// The title of the general error report: the program's name.
inline const QString kErrorReportTitle = QStringLiteral("Tessaro");

// Runs the body of an event handler. Qt must never see an exception leave a
// handler, so whatever escapes the body is shown in a box titled with the
// program's name, and the program carries on.
template <typename Body> void ReportErrors(Messages& messages, Body&& body)
{
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& error) {
        messages.show(kErrorReportTitle, QString::fromUtf8(error.what()));
    } catch (...) {
        messages.show(kErrorReportTitle, QStringLiteral("Unknown error"));
    }
}

} // namespace tessaro
