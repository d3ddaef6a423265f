#pragma once

#include "Messages.h"
#include "RunReportingErrors.h"

#include <string>
#include <utility>

namespace tessaro {

// The title of the general error report: the program's name.
inline const QString kErrorReportTitle = QStringLiteral("Tessaro");

// Runs the body of an event handler. Qt must never see an exception leave a
// handler, so whatever escapes the body is shown in a box titled with the
// program's name, and the program carries on.
template <typename Body> void ReportErrors(Messages& messages, Body&& body)
{
    RunReportingErrors(std::forward<Body>(body), [&messages](const std::string& text) {
        messages.show(kErrorReportTitle, QString::fromStdString(text));
    });
}

} // namespace tessaro
