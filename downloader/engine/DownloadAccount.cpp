/*
 * Words the account's counts as the log's closing lines.
 */
#include "DownloadAccount.h"

#include "Conversions.h"

namespace tessaro {

std::vector<std::string> DownloadAccount::lines() const
{
    // Saved 3, present 2, failed 1, nothing stopped, not refreshing gives "Saved 3 new tiles, 2
    // were already present, 1 failed." and, because missing() is 1, the Press Download line.
    std::string account = "Saved " + IntToStr(saved) + " new tiles, " + IntToStr(present) + " were already present, " +
                          IntToStr(failed) + " failed";
    if (stopped > 0 || notFetched > 0)
        account += ", " + IntToStr(stopped) + " stopped, " + IntToStr(notFetched) + " not fetched";
    if (refreshing) account += ", " + IntToStr(refreshed) + " refreshed, " + IntToStr(unchanged) + " unchanged";
    std::vector<std::string> text = {account + "."};
    if (missing() > 0) text.push_back("Press Download again to fetch only the missing tiles.");
    return text;
}

} // namespace tessaro
