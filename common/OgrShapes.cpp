/*
 * Connects GDAL's vector reading to the program's area geometry. An OgrMessages made before
 * opening a file catches GDAL's reports on its thread and keeps the first failure as the reason.
 * OpenVectorFile opens with just one driver. GeometryOfDataset walks every feature of every layer,
 * and AddGeometry recurses into collections, turning polygons into rings without repeats and lines
 * into point lists. WithLineOfOffset adds a line number to GDAL's offset messages.
 */
#include "OgrShapes.h"

// Local
#include "FileIo.h"

// GDAL
#include <cpl_error.h>
#include <gdal.h>
#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace tessaro {

OgrMessages::OgrMessages()
{
    // The capture-free lambda converts to the plain function pointer GDAL expects, and this is
    // stored as the handler's user data so that the static Collect can find the object.
    CPLPushErrorHandlerEx(
        [](CPLErr errorClass, CPLErrorNum number, const char* message) {
            Collect(static_cast<int>(errorClass), static_cast<int>(number), message);
        },
        this);
}

OgrMessages::~OgrMessages()
{
    // GDAL keeps handlers on a stack, so these objects must be destroyed in the reverse order of
    // their making.
    CPLPopErrorHandler();
}

void OgrMessages::Collect(int errorClass, int, const char* message)
{
    auto* self = static_cast<OgrMessages*>(CPLGetErrorHandlerUserData());
    // Only failures or worse with non-empty text count, and only the first one; warnings and later
    // messages are dropped.
    if (self && self->first_.empty() && errorClass >= CE_Failure && message && *message) self->first_ = message;
}

std::string OgrMessages::firstFailure(const std::string& otherwise) const
{
    return first_.empty() ? otherwise : first_;
}

void GdalDatasetClose::operator()(GDALDataset* dataset) const
{
    GDALClose(dataset);
}

std::string WithLineOfOffset(const std::string& reason, const std::string& path)
{
    const std::string marker = "(at offset ";
    const std::size_t at = reason.find(marker);
    if (at == std::string::npos) return reason;
    const std::size_t digits = at + marker.size();
    const std::size_t end = reason.find(')', digits);
    if (end == std::string::npos || end == digits) return reason;
    const std::string number = reason.substr(digits, end - digits);
    if (number.find_first_not_of("0123456789") != std::string::npos) return reason;
    const std::size_t offset = std::strtoull(number.c_str(), nullptr, 10);
    // Files people hand over are small; a huge one keeps GDAL's words only.
    std::string bytes;
    // An unreadable file, or an offset past the bytes read, leaves the message unchanged.
    if (ReadFileUpTo(path, std::size_t{64} << 20, bytes) != FileRead::Read || offset > bytes.size()) return reason;
    const long long line = 1 + std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(offset), '\n');
    return reason.substr(0, end) + ", line " + std::to_string(line) + reason.substr(end);
}

OgrDataset OpenVectorFile(const std::string& path, const char* driver)
{
    static std::once_flag registered;
    std::call_once(registered, [] { GDALAllRegister(); });
    const char* const drivers[] = {driver, nullptr};
    // Verbose errors make a failed open report its reason through GDAL's handler, where
    // OgrMessages collects it.
    return OgrDataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                                        drivers, nullptr, nullptr));
}

namespace {

// The ring's points without the closing repeat and without points that
// repeat their predecessor; empty when fewer than three are left.
GeoRing RingOf(const OGRLinearRing& ring)
{
    GeoRing points;
    // For example, A, B, B, C, A gives A, B, C, while A, B, A shrinks to A, B and is cleared.
    for (int i = 0; i < ring.getNumPoints(); ++i) {
        const GeoPoint point{ring.getX(i), ring.getY(i)};
        if (!points.empty() && points.back().longitude == point.longitude && points.back().latitude == point.latitude)
            continue;
        points.push_back(point);
    }
    if (points.size() > 1 && points.front().longitude == points.back().longitude &&
        points.front().latitude == points.back().latitude)
        points.pop_back();
    if (points.size() < 3) points.clear();
    return points;
}

void AddPolygon(const OGRPolygon& polygon, AreaShape& into)
{
    if (polygon.IsEmpty() || !polygon.getExteriorRing()) return;
    GeoPolygon converted;
    converted.outer = RingOf(*polygon.getExteriorRing());
    // A degenerate outer ring drops the whole polygon with its holes; a degenerate hole drops only
    // itself.
    if (converted.outer.empty()) return;
    for (int i = 0; i < polygon.getNumInteriorRings(); ++i) {
        GeoRing hole = RingOf(*polygon.getInteriorRing(i));
        if (!hole.empty()) converted.holes.push_back(std::move(hole));
    }
    into.polygons.push_back(std::move(converted));
}

void AddLine(const OGRLineString& line, AreaGeometry& into)
{
    std::vector<GeoPoint> points;
    for (int i = 0; i < line.getNumPoints(); ++i)
        points.push_back({line.getX(i), line.getY(i)});
    if (!points.empty()) into.lines.push_back(std::move(points));
}

} // namespace

void AddGeometry(const OGRGeometry& geometry, AreaGeometry& into)
{
    if (geometry.hasCurveGeometry()) {
        std::unique_ptr<OGRGeometry> linear(geometry.getLinearGeometry());
        // The linear copy is owned here, and recursing only when no curves are left keeps the call
        // from repeating forever.
        if (linear && !linear->hasCurveGeometry()) AddGeometry(*linear, into);
        return;
    }
    // wkbFlatten strips the Z and M flags, so 3D and measured polygons and lines take the same
    // paths.
    switch (wkbFlatten(geometry.getGeometryType())) {
    case wkbPolygon:
        AddPolygon(*geometry.toPolygon(), into.polygons);
        break;
    case wkbLineString:
        AddLine(*geometry.toLineString(), into);
        break;
    case wkbMultiPolygon:
    case wkbMultiLineString:
    case wkbGeometryCollection:
        for (const OGRGeometry* part : *geometry.toGeometryCollection())
            if (part) AddGeometry(*part, into);
        break;
    // Points, multipoints and every other kind add nothing.
    default:
        break;
    }
}

AreaGeometry GeometryOfDataset(GDALDataset& dataset)
{
    AreaGeometry geometry;
    for (OGRLayer* layer : dataset.GetLayers()) {
        for (const auto& feature : *layer) {
            const OGRGeometry* shape = feature->GetGeometryRef();
            if (shape) AddGeometry(*shape, geometry);
        }
    }
    return geometry;
}

} // namespace tessaro
