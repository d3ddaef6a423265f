#include "DownloadAccount.h"

#include "Conversions.h"

namespace tessaro {

std::vector<std::string> DownloadAccount::lines() const
{
    std::vector<std::string> text = {"Saved " + IntToStr(saved) + " new tiles, " + IntToStr(present) +
                                     " were already present, " + IntToStr(failed) + " failed."};
    if (failed > 0) text.push_back("Press Download again to fetch only the missing tiles.");
    return text;
}

} // namespace tessaro
