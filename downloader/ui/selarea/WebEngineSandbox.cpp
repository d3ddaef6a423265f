/*
 * Switches the web engine's sandbox off by environment variable, but only when the effective user
 * is root.
 */
#include "WebEngineSandbox.h"

// Qt
#include <QByteArray>
#include <QtGlobal>

// POSIX
#include <unistd.h>

namespace tessaro {

bool WebEngineWithoutSandboxAsRoot()
{
    if (::geteuid() != 0) return false;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArray("1"));
    return true;
}

} // namespace tessaro
