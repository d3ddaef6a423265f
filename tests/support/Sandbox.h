#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaro::test {

// A fresh folder under the system's temporary folder, removed with
// everything in it when the object goes.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // The folder, without a trailing "/".
    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// Makes the file `size` bytes long without writing the bytes added (a sparse
// file: any size costs no disk space and no time).
void ExtendFileTo(const std::string& path, long long size);
bool FileExists(const std::string& path);

// The folder that holds the built programs and delivered files (build/bin).
std::string BinDir();
// The folder that holds the test programs and the helper programs that tests
// start, such as the tile service (build/tests); never delivered to users.
std::string TestBinDir();

} // namespace tessaro::test
