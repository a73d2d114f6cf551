#include "project/CanvasResizer.h"

#include "raster/Logging.h"
#include "raster/DocumentLimits.h"
#include "raster/RasterError.h"
#include "document/ProjectError.h"

#include <cmath>
#include <new>

namespace {

bool beyondOffsetLimit(double value)
{
    return std::isnan(value) || std::abs(value) > LayerTransform::maxOffset;
}

ProjectSnapshot resized(const ProjectSnapshot &snapshot, const CanvasSizeOptions &options)
{
    if (options.width < 1 || options.width > DocumentLimits::maxSide || options.height < 1
        || options.height > DocumentLimits::maxSide || options.anchor < 0 || options.anchor > 8)
        throw ProjectError(ProjectError::overLimits);
    const ProjectManifest &old = snapshot.manifest;
    const QPointF offset = options.offset(old.width, old.height);
    const double dx = offset.x();
    const double dy = offset.y();
    if (beyondOffsetLimit(dx) || beyondOffsetLimit(dy))
        throw ProjectError(ProjectError::invalidProject);
    if (options.width == old.width && options.height == old.height && std::abs(dx) <= 1e-12
        && std::abs(dy) <= 1e-12)
        return snapshot;

    ProjectSnapshot result;
    ProjectManifest &manifest = result.manifest;
    manifest.format = QStringLiteral("com.tavrisk.project");
    manifest.version = 11;
    manifest.colorSpace = QStringLiteral("sRGB");
    manifest.resolution = old.resolution;
    manifest.documentID = old.documentID;
    manifest.activeLayerID = old.activeLayerID;
    manifest.width = options.width;
    manifest.height = options.height;
    if (old.guides) {
        manifest.guides = old.guides;
        for (CanvasGuide &guide : *manifest.guides)
            guide.position += guide.axis == CanvasGuide::vertical ? dx : dy;
    }
    manifest.layers.reserve(old.layers.size());
    for (const ProjectLayerRecord &record : old.layers) {
        ProjectLayerRecord moved = record;
        moved.transform.x += dx;
        moved.transform.y += dy;
        if (!moved.transform.isValid())
            throw ProjectError(ProjectError::overLimits);
        if (moved.maskPlacement) {
            moved.maskPlacement->x += dx;
            moved.maskPlacement->y += dy;
        }
        manifest.layers.push_back(std::move(moved));
    }
    result.images = snapshot.images;
    result.masks = snapshot.masks;
    // seam: the "Canvas Extension" layer filling the added area with options.extensionColor comes
    // with the Canvas Size sheet; until then a grown canvas leaves the added area empty
    qCInfo(lcIO).noquote() << "canvas" << old.width << "x" << old.height << "becomes" << options.width << "x"
                           << options.height;
    return result;
}

} // namespace

ProjectSnapshot CanvasResizer::resize(const ProjectSnapshot &snapshot, const CanvasSizeOptions &options)
{
    try {
        return resized(snapshot, options);
    } catch (const std::bad_alloc &) {
        throw RasterError(RasterError::renderFailed);
    }
}
