#pragma once

namespace tessaro {

// As root the web engine's sandbox refuses to start, and its helper process
// takes the whole program with it the moment the area map first loads. So
// when the program runs as root, the web engine is told to start without its
// sandbox (QTWEBENGINE_DISABLE_SANDBOX, which it reads when it first starts);
// the map shows only the bundled page and the tiles of the user's own tile
// source. Call it in main before the application object exists. True when
// the program runs as root and the sandbox is off.
bool WebEngineWithoutSandboxAsRoot();

} // namespace tessaro
