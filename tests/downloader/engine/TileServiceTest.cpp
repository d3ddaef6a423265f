// The local tile service that the engine tests fetch from.
#include "TileServerProcess.h"

#include <gtest/gtest.h>

using namespace tessaro::test;

TEST(TileService, StartsOnAFreePortWithEmptyCounts)
{
    TileServerProcess first, second;
    EXPECT_GT(first.port(), 0);
    EXPECT_NE(first.port(), second.port());
    EXPECT_EQ(first.host(), "http://127.0.0.1:" + std::to_string(first.port()));
    const TileServerStats stats = first.stats();
    EXPECT_EQ(stats.requests, 0);
    EXPECT_EQ(stats.maxOpen, 0);
}
