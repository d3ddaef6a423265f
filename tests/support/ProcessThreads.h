#pragma once

namespace tessaro::test {

// The threads of the running process, its main thread included: what a test
// compares before and after an object that starts threads has gone, to show
// that none of them runs on.
int ProcessThreadCount();

} // namespace tessaro::test
