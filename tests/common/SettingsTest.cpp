#include "Settings.h"

#include "Sandbox.h"

#include <gtest/gtest.h>

using namespace tessaro;
using tessaro::test::Sandbox;
using tessaro::test::WriteFileBytes;

TEST(Settings, DefaultsWithoutAnOptionsFile)
{
    Sandbox box;
    EXPECT_EQ(OptionsFilePath(box.path()), box.path() + "/Tessaro.ini");
    EXPECT_EQ(ReadTileHost(OptionsFilePath(box.path())), "http://khm.google.com");
    EXPECT_EQ(ReadSiteAddress(OptionsFilePath(box.path()), box.path()), "file://" + box.path() + "/site");
}

TEST(Settings, ValuesFromTheMainSection)
{
    Sandbox box;
    WriteFileBytes(OptionsFilePath(box.path()),
                   "[Main]\r\nscale=13\r\nTileHost=http://127.0.0.1:8080/\r\nsite=https://example.org\r\n");
    EXPECT_EQ(ReadTileHost(OptionsFilePath(box.path())), "http://127.0.0.1:8080");
    EXPECT_EQ(ReadSiteAddress(OptionsFilePath(box.path()), box.path()), "https://example.org");
}
