#pragma once

#include "document/LayerTransform.h"

#include <QImage>
#include <QPointF>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

class QPainter;

// The clip a group's enabled mask imposes on every layer inside the group. The render paths
// make one per masked group, placed at the group's box.
struct FolderMaskClip
{
    QImage image;              // the group's mask raster, 8-bit grey
    LayerTransform placement;  // its angle, flips, size and sampling are used

    // Multiplies the group's clip into an alpha image (normally through apply).
    using Clip = std::function<void(const QPainter &, QImage &)>;

    // Multiplies the target's alpha by the mask drawn centred on center, its box scaled by
    // scale, through the painter's device transform: the painter maps the coordinates the
    // target was drawn in (document coordinates for export and the live composite, the view
    // mapping on the canvas). Throws RasterError(renderFailed) when the clip image cannot be
    // made or the target cannot be painted, and std::logic_error when image is not 8-bit grey.
    void apply(QPointF center, const QPainter &painter, QImage &target, double scale) const;

    // For each id in order, calls output with the id and the combined clip (alpha 8) of every
    // group enclosing that layer, or a null image when none clips it. Each group's clip is built
    // once per call; the walk up the parents stops after 64 groups, so a looping chain ends.
    // Throws RasterError(renderFailed) when a clip image cannot be made.
    static void draw(const std::vector<QUuid> &ids,
                     const std::function<std::optional<QUuid>(QUuid)> &parentOf,
                     const std::function<std::optional<Clip>(QUuid)> &clipOf,
                     const QPainter &painter,
                     const std::function<void(QUuid, const QImage &)> &output);

    static constexpr int maxDepth = 64;
};
