// Any bytes as an INI file: reading never fails, and a write changes exactly
// the key written and leaves every other value readable as before.
#include "IniFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// In memory where there is a tmpfs: every write flushes the file to the disk,
// which would otherwise make each run wait for it.
std::string FilePath()
{
    static const std::string path = std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                    "/tessaro-fuzz-ini-" + std::to_string(::getpid()) + ".ini";
    return path;
}

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_ini: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = FilePath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    tessaro::IniFile ini(path);
    const std::string scale = ini.readString("Main", "scale", "<none>");
    const std::string x = ini.readString("Pictures", "x", "<none>");
    (void)ini.readInteger("Pictures", "y", 0);

    ini.writeString("Main", "psav", "/home/u/duzivuvav");
    Check(ini.readString("Main", "psav", "") == "/home/u/duzivuvav", "written value does not read back");
    Check(ini.readString("Main", "scale", "<none>") == scale, "another key of the section changed");
    Check(ini.readString("Pictures", "x", "<none>") == x, "a key of another section changed");

    ini.writeStrings("Pictures", {{"Min", "1000"}, {"Max", "1200"}, {"x", "4"}, {"y", "3"}});
    Check(ini.readInteger("Pictures", "y", -1) == 3, "y of the grid does not read back");
    Check(ini.readString("Main", "psav", "") == "/home/u/duzivuvav", "an earlier write was lost");
    ::unlink(path.c_str());
    return 0;
}
