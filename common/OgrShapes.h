#pragma once

#include "AreaFile.h"

#include <memory>
#include <string>

class GDALDataset;
class OGRGeometry;

namespace tessaro {

// Collects what GDAL reports while it lives, instead of GDAL's printing it
// on the standard error stream. The first failure is the reason a file could
// not be read (the later ones only say that reading failed). Only on the
// thread that made it.
class OgrMessages {
public:
    OgrMessages();
    ~OgrMessages();
    OgrMessages(const OgrMessages&) = delete;
    OgrMessages& operator=(const OgrMessages&) = delete;

    // The first failure GDAL reported, or `otherwise` when it reported none.
    std::string firstFailure(const std::string& otherwise) const;

private:
    std::string first_;
    static void Collect(int errorClass, int number, const char* message);
};

struct GdalDatasetClose {
    void operator()(GDALDataset* dataset) const;
};
using OgrDataset = std::unique_ptr<GDALDataset, GdalDatasetClose>;

// GDAL's JSON reader says where a file is broken as "(at offset N)": the
// line of that offset is added for people ("(at offset N, line L)").
std::string WithLineOfOffset(const std::string& reason, const std::string& path);

// Opens a vector file read-only with the one GDAL driver named (so that a
// broken file is reported by the reader of its kind, not as an unknown
// format). Null on failure; the reason is in `messages`.
OgrDataset OpenVectorFile(const std::string& path, const char* driver);

// Adds the polygons and lines of `geometry` (of any kind, collections looked
// into) to `into`; points are left out.
void AddGeometry(const OGRGeometry& geometry, AreaGeometry& into);

// Every feature's geometry of every layer of the dataset.
AreaGeometry GeometryOfDataset(GDALDataset& dataset);

} // namespace tessaro
