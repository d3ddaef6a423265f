#pragma once

#include <string>

namespace tessaro::bench {

// Writes a picture folder of columns x rows real 256 x 256 JPEG tiles at
// quality 85, "<row number>-<column>.jpeg", cut from the Earth picture of
// xplanet-images when it is installed (from noise otherwise), so that they
// differ and decode like real imagery tiles.
void MakeTiles(const std::string& folder, int columns, int rows);

// A project file as the downloader leaves it for those tiles, placed on the
// earth, so that a combine also writes each band's world files.
void WriteProject(const std::string& path, const std::string& pictureFolder, int columns, int rows);

} // namespace tessaro::bench
