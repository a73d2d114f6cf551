#pragma once

#include <QImage>
#include <QPainterPath>
#include <QPointF>

#include <optional>
#include <vector>

// Object selection: the connected foreground region of the segmentation model's matte under a
// click, fitted to the picture's edges by the guided matte, grown or shrunk by the edge amount
// and outlined. Grids are width x height bytes in row-major order, 0 unset and anything else set.
// Static, pure, any thread.
class ObjectSelection
{
public:
    // The outline of the object under the point, in the image's pixel coordinates; none for a
    // point off the image, a click on the background, or no subject at all. edge > 0 tightens
    // the region by that many pixels, < 0 grows it (at most 10); smooth simplifies the outline
    // and cuts its corners. Throws SubjectRemovalError (model unusable), MagicWandError and
    // RasterError(renderFailed), also for memory exhaustion.
    static std::optional<QPainterPath> select(const QImage &image, QPointF point, int edge, bool smooth);

    // The 8-connected component of set cells holding the seed, as 1 inside and 0 elsewhere;
    // none when the seed is unset or off the grid.
    static std::optional<std::vector<uchar>> region(const std::vector<uchar> &grid, int width, int height, int x, int y);

    // min(|amount|, 10) steps of growing (amount < 0) or shrinking (amount > 0) over the clipped
    // 3 x 3 neighbourhood; set cells come back as 255. Cells beyond the grid count as neither.
    static std::vector<uchar> adjusted(const std::vector<uchar> &grid, int width, int height, int amount);

    // The outline simplified (tolerance 1.6; polygons of three points are left) and its corners
    // cut three times, as closed polygons with the path's fill rule.
    static QPainterPath smoothed(const QPainterPath &path);
};
