/*
 * Creates a private temporary folder for each object and removes it, with everything in it, when
 * the object goes. The free functions read, write, size and test files by path.
 */
#include "Sandbox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tessaro::test {

Sandbox::Sandbox()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaro-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place with a unique suffix and creates the folder accessible
    // only to its owner.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a sandbox folder");
    path_ = pattern;
}

Sandbox::~Sandbox()
{
    std::error_code ignored;
    // Owner permissions are restored first so a folder a test made read-only can still be emptied;
    // errors are ignored so the destructor never throws.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string Sandbox::file(const std::string& name) const
{
    return path_ + "/" + name;
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void ExtendFileTo(const std::string& path, long long size)
{
    // Can shrink a file as well as grow it; growing adds zero bytes.
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size));
}

bool FileExists(const std::string& path)
{
    // Follows symbolic links, so a dangling link counts as missing.
    return std::filesystem::exists(path);
}

// Compiled in from the build that built the test, so a test program run by
// hand from any build folder finds that build's programs and files.
std::string BinDir()
{
    return TESSARO_BIN_DIR;
}

std::string TestBinDir()
{
    return TESSARO_TEST_BIN_DIR;
}

} // namespace tessaro::test
