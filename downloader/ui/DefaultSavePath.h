#pragma once

// Qt
#include <QDir>
#include <QString>

namespace tessaro {

// Where projects are saved while the options file names no folder; the
// options dialog offers the same folder, so that both windows agree.
inline QString DefaultSavePath()
{
    return QDir::homePath() + QStringLiteral("/duzivuvav");
}

} // namespace tessaro
