// Where the programs find the files delivered with them: beside themselves
// (the build tree, a portable copy), then in ../share/tessaro/ (installed).
#include "DeliveredFiles.h"

#include "Sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

using namespace tessaro;
using tessaro::test::Sandbox;
using tessaro::test::WriteFileBytes;

namespace {

enum class Place { Nowhere, Beside, Installed, Both };

struct Lookup {
    const char* what;
    const char* name;     // a file, or a folder when it ends in "/"
    Place place;          // where the name exists
    const char* expected; // relative to the prefix
    bool trailingSlash;   // the program folder given with a trailing "/"
};

void PrintTo(const Lookup& lookup, std::ostream* out)
{
    *out << lookup.what;
}

class DeliveredFilesTest : public ::testing::TestWithParam<Lookup> {
protected:
    // An installed prefix: <prefix>/bin holds the program, <prefix>/share/tessaro its data.
    void put(const std::string& folder, std::string name)
    {
        std::filesystem::create_directories(folder);
        if (name.back() == '/') {
            name.pop_back();
            std::filesystem::create_directories(folder + "/" + name);
        } else {
            WriteFileBytes(folder + "/" + name, "delivered");
        }
    }

    Sandbox prefix;
};

TEST_P(DeliveredFilesTest, BesideTheProgramFirstThenInstalled)
{
    const Lookup& lookup = GetParam();
    const std::string bin = prefix.file("bin");
    const std::string share = prefix.file("share/tessaro");
    std::filesystem::create_directories(bin);
    if (lookup.place == Place::Beside || lookup.place == Place::Both) put(bin, lookup.name);
    if (lookup.place == Place::Installed || lookup.place == Place::Both) put(share, lookup.name);

    std::string name = lookup.name;
    if (name.back() == '/') name.pop_back();
    EXPECT_EQ(DeliveredFilePath(lookup.trailingSlash ? bin + "/" : bin, name), prefix.file(lookup.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeliveredFilesTest,
    ::testing::Values(Lookup{"beside only", "blank.bmp", Place::Beside, "bin/blank.bmp", false},
                      Lookup{"installed only", "blank.bmp", Place::Installed, "share/tessaro/blank.bmp", false},
                      Lookup{"both: beside wins", "blank.jpeg", Place::Both, "bin/blank.jpeg", false},
                      Lookup{"neither: named beside", "tessaro.html", Place::Nowhere, "bin/tessaro.html", false},
                      Lookup{"installed folder", "site/", Place::Installed, "share/tessaro/site", false},
                      Lookup{"folder beside", "site/", Place::Both, "bin/site", false},
                      Lookup{"trailing slash, installed", "blank.bmp", Place::Installed, "share/tessaro/blank.bmp",
                             true},
                      Lookup{"trailing slash, beside", "blank.bmp", Place::Beside, "bin/blank.bmp", true}));

} // namespace
