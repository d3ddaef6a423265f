#pragma once

#include <set>
#include <string>
#include <vector>

namespace tessaro {

// The names of the files in a picture folder now: what a download finds
// there before it starts. Empty when the folder is missing.
std::set<std::string> FilesInFolder(const std::string& folder);

// What a completed download left of its grid: tiles that appeared during the
// job, tiles that were there before it, and tiles still missing.
struct DownloadAccount {
    long long saved = 0;
    long long present = 0;
    long long failed = 0;

    // The lines printed after the job's own.
    std::vector<std::string> lines() const;
};

// Accounts for the tiles of the grid of `columns` x `rows` (row numbers from
// 1000, column indexes from 1) in the picture folder, given the files that
// were there before the job.
DownloadAccount AccountForGrid(const std::string& pictureFolder, int columns, int rows,
                               const std::set<std::string>& before);

} // namespace tessaro
