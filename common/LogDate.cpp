/*
 * Builds a timestamp from the system locale's short date and long time formats, joined by a single
 * space.
 */
#include "LogDate.h"

// Qt
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace tessaro {

std::string LogDateTime()
{
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    return (locale.toString(now.date(), QLocale::ShortFormat) + QStringLiteral(" ") +
            locale.toString(now.time(), QLocale::LongFormat))
        .toStdString();
}

} // namespace tessaro
