#include "OgrShapes.h"

// GDAL
#include <cpl_error.h>
#include <gdal.h>
#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include <mutex>

namespace tessaro {

OgrMessages::OgrMessages()
{
    CPLPushErrorHandlerEx(
        [](CPLErr errorClass, CPLErrorNum number, const char* message) {
            Collect(static_cast<int>(errorClass), static_cast<int>(number), message);
        },
        this);
}

OgrMessages::~OgrMessages()
{
    CPLPopErrorHandler();
}

void OgrMessages::Collect(int errorClass, int, const char* message)
{
    auto* self = static_cast<OgrMessages*>(CPLGetErrorHandlerUserData());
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

OgrDataset OpenVectorFile(const std::string& path, const char* driver)
{
    static std::once_flag registered;
    std::call_once(registered, [] { GDALAllRegister(); });
    const char* const drivers[] = {driver, nullptr};
    return OgrDataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                                        drivers, nullptr, nullptr));
}

namespace {

// The ring's points without the closing repeat and without points that
// repeat their predecessor; empty when fewer than three are left.
GeoRing RingOf(const OGRLinearRing& ring)
{
    GeoRing points;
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
        if (linear && !linear->hasCurveGeometry()) AddGeometry(*linear, into);
        return;
    }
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
