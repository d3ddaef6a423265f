#pragma once

namespace tessaro::test {

// The threads of the running process that carry the process's own name, its
// main thread included: what a test compares before and after an object that
// starts threads has gone, to show that none of them runs on. Threads that
// Qt, GLib or D-Bus start for themselves name themselves ("QDBusConnection",
// "gmain", "gdbus") and may start at any moment, so they are not counted;
// plain std::threads keep the process's name.
int ProcessThreadCount();

} // namespace tessaro::test
