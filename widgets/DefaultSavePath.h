#pragma once

// Qt
#include <QDir>
#include <QString>

namespace tessaro {

// Where projects are saved while the downloader's options file names no
// folder; its options dialog offers the same folder, and the file dialogs of
// stitchr and glimpr open there, so that the three programs agree.
inline QString DefaultSavePath()
{
    return QDir::homePath() + QStringLiteral("/duzivuvav");
}

} // namespace tessaro
