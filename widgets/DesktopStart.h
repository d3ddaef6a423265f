#pragma once

// Qt
#include <QString>

namespace tessaro {

// What a program does before it makes its application object, so that a
// normal start on a desktop or under Xvfb writes nothing on standard error
// and the desktop matches its windows to its menu entry:
//  - without XDG_RUNTIME_DIR (a bare X session, Xvfb, a root shell), Qt would
//    warn and use /tmp/runtime-<user>; that same folder is made private and
//    named in the environment instead (PrivateRuntimeFolder);
//  - unless `verbose` (--verbose), the notes of a start that needs nothing
//    from the user (IsQuietStartNote) and the web engine's report of its
//    graphics context are not printed (QT_LOGGING_RULES still overrides the
//    latter); every other message of Qt is printed as before;
//  - `desktopFileName` ("org.tessaro.Tessaro") names the installed .desktop
//    file.
// Call it first thing in main, once.
void PrepareDesktopStart(const QString& desktopFileName, bool verbose);

// True for a message of Qt that a normal start keeps off standard error: the
// web engine's "Sandboxing disabled by user." (as root, on purpose) and the
// warnings about an XDG_RUNTIME_DIR that Qt cannot use as it is.
bool IsQuietStartNote(const QString& message);

// Makes `folder` a runtime folder for this user alone: creates it with mode
// 0700, or takes an existing folder of this user and sets its mode to 0700.
// False when it is not one (owned by another user, not a folder, cannot be
// made), in which case nothing is changed.
bool PrivateRuntimeFolder(const QString& folder);

} // namespace tessaro
