#pragma once

// Local
#include "Wait.h"

// Qt
#include <QTest>

namespace tessaro::test {

// The pause between polls for tests with windows: Qt delivers events.
inline void LetQtWork()
{
    QTest::qWait(10);
}

} // namespace tessaro::test
