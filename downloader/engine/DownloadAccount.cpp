#include "DownloadAccount.h"

#include "Conversions.h"
#include "ProjectPaths.h"

#include <filesystem>
#include <system_error>

namespace tessaro {

std::set<std::string> FilesInFolder(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        // A folder of a tile's name is no tile, as for the workers.
        std::error_code notThere;
        if (!entry->is_directory(notThere) && !notThere) names.insert(entry->path().filename().string());
    }
    return names;
}

std::vector<std::string> DownloadAccount::lines() const
{
    std::vector<std::string> text = {"Saved " + IntToStr(saved) + " new tiles, " + IntToStr(present) +
                                     " were already present, " + IntToStr(failed) + " failed."};
    if (failed > 0) text.push_back("Press Download again to fetch only the missing tiles.");
    return text;
}

DownloadAccount AccountForGrid(const std::string& pictureFolder, int columns, int rows,
                               const std::set<std::string>& before)
{
    const std::set<std::string> after = FilesInFolder(pictureFolder);
    DownloadAccount account;
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            const std::string name = TileFileName(RowNumberOfRow(row), column);
            if (after.count(name) == 0)
                ++account.failed;
            else if (before.count(name) != 0)
                ++account.present;
            else
                ++account.saved;
        }
    }
    return account;
}

} // namespace tessaro
