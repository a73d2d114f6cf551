#pragma once

#include <QImage>
#include <QPointF>
#include <QTransform>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

enum class CameraRawUpright : int32_t {
    off = 0,    // "Off"
    guided = 1, // "Guided": straighten from the guides
};

enum class CameraRawProjection : int32_t {
    perspective = 0, // "Perspective": keystone at full strength
    rectilinear = 1, // "Rectilinear" (and any other value): keystone at 0.55 of it
};

// A guide line drawn on the preview, both ends in picture coordinates divided by the picture's
// size (y downwards).
struct CameraRawGeometryGuide
{
    QPointF start;
    QPointF end;

    // Exact comparison of the four coordinates (QPointF's own operator is fuzzy).
    friend bool operator==(const CameraRawGeometryGuide &a, const CameraRawGeometryGuide &b)
    {
        return a.start.x() == b.start.x() && a.start.y() == b.start.y() && a.end.x() == b.end.x()
            && a.end.y() == b.end.y();
    }
};

// Upright and transform of the camera-raw develop: keystone, rotation, aspect, scale and offset,
// optionally straightened from guide lines, with an optional crop of the empty edges. The amounts
// are -100..100 and rotate -45..45 degrees.
struct CameraRawGeometrySettings
{
    CameraRawUpright upright = CameraRawUpright::off;
    CameraRawProjection projection = CameraRawProjection::perspective;
    double vertical = 0;
    double horizontal = 0;
    double rotate = 0;
    double aspect = 0;
    double scale = 0;
    double offsetX = 0;
    double offsetY = 0;
    bool constrainCrop = false;
    std::vector<CameraRawGeometryGuide> guides;

    // Amounts clamped (non-finite: 0), only the guides longer than 0.01 kept, in drawing order.
    CameraRawGeometrySettings normalized() const;
    // Guided with at least one guide longer than 0.01.
    bool usesGuides() const;
    // usesGuides, or an amount not exactly 0 (NaN counts). upright, projection and constrainCrop
    // alone never adjust.
    bool adjusts() const;
    // The vertical, horizontal and rotate amounts of the warp of a picture of that size: the
    // sliders, plus the corrections the first two guides call for when upright is not off. The
    // first guide (longer than 0.0001) adds the rotation that levels its line in the warped
    // picture, or plumbs it when it is nearer the vertical. Then a second one adds, when it is
    // near-vertical, the vertical amount that stands its line upright in the warped picture
    // (searched so that the total stays within -200..200; when none does, the nearest if it
    // halves the lean, else none), the rotation and the keystone settled together; when it is
    // near-horizontal, a horizontal amount of 100 per 45 degrees of the lean it keeps after the
    // rotation (clamped to -100..100; keystones leave horizontal lines as they are).
    // Angles are taken in pixels, whichever end a guide starts at. Guides after the second are
    // not used.
    std::array<double, 3> effectiveCorrections(int width, int height) const;
    // The corners top-left, top-right, bottom-right, bottom-left of the warped picture in a frame
    // whose y axis points up (0 at the bottom edge). The scale factor is kept at 0.05 or more and
    // the bottom keystone within 0.45 × width, so the corners never collapse or cross.
    std::array<QPointF, 4> outputCorners(int width, int height, double vertical, double horizontal,
                                         double rotate) const;
    // The projective map from the picture (y downwards) onto the output corners of those
    // amounts; none when the corners fold, enclose less than one pixel or admit no such map.
    std::optional<QTransform> warpTransform(int width, int height, double vertical, double horizontal,
                                            double rotate) const;
    // The picture warped onto the output corners, of the input's size, premultiplied RGBA with
    // transparent edges (cropped and fitted back when constrainCrop); the input itself when
    // nothing adjusts or the image is empty. Corners that fold, enclose less than one pixel or
    // admit no projective map throw std::logic_error "the geometry's corners fold"; a raster that
    // cannot be made throws RasterError kind renderFailed.
    QImage apply(const QImage &image) const;

    friend bool operator==(const CameraRawGeometrySettings &, const CameraRawGeometrySettings &) = default;
};
