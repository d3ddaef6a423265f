// Any bytes as an INI file: reading never fails, and a write changes exactly
// the key written and leaves every other value readable as before. Any bytes
// as a value: the writer refuses it (it holds a line end, and the file stays
// as it was) or it reads back as written, blanks at its ends aside, and
// never adds a key.
#include "IniFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

std::string WithoutBlankEnds(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The first byte says how many of the following bytes are the value; the
// rest is the file it is written into.
void CheckValue(const std::string& path, const std::string& input)
{
    if (input.empty()) return;
    const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(input[0]), input.size() - 1);
    const std::string value = input.substr(1, length);
    WriteFile(path, input.substr(1 + length));
    tessaro::IniFile ini(path);
    // Keys a pasted line would add or hide.
    const char* const watched[][2] = {{"Main", "site"}, {"Main", "scale"}, {"Main", "useragent"}, {"Area", "x"}};
    std::string before[4];
    for (int i = 0; i < 4; ++i)
        before[i] = ini.readString(watched[i][0], watched[i][1], "<none>");
    const std::string bytesBefore = ReadAll(path);
    try {
        ini.writeString("Main", "referer", value);
    } catch (const tessaro::IniWriteError&) {
        Check(value.find_first_of("\r\n") != std::string::npos, "a value without a line end was refused");
        Check(ReadAll(path) == bytesBefore, "a refused value changed the file");
        return;
    }
    Check(value.find_first_of("\r\n") == std::string::npos, "a value with a line end was written");
    Check(ini.readString("Main", "referer", "<none>") == WithoutBlankEnds(value), "the value does not read back");
    for (int i = 0; i < 4; ++i)
        Check(ini.readString(watched[i][0], watched[i][1], "<none>") == before[i], "the value changed another key");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = FilePath();
    const std::string input(reinterpret_cast<const char*>(data), size);
    CheckValue(path, input);
    WriteFile(path, input);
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
