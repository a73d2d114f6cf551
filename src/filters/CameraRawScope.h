#pragma once

#include <QImage>

#include <array>
#include <optional>
#include <vector>

struct FilterJob;
struct CameraRawPreview;

// The scope of a developed picture: three 256-bin colour histograms and a 64 × 64 vectorscope,
// sampled at every second pixel of every second row and weighted by alpha / 255 (the counting
// of camera_raw_scope). A plain value; the functions touch no shared state and run on any thread.
struct CameraRawScope
{
    static constexpr int vectorscopeSide = 64;

    std::array<double, 256> red{};
    std::array<double, 256> green{};
    std::array<double, 256> blue{};
    std::vector<double> vectorscope = std::vector<double>(vectorscopeSide * vectorscopeSide); // row-major

    // The scope of the image; none for a null image. Throws RasterError kind renderFailed when a
    // raster of another format cannot be converted.
    static std::optional<CameraRawScope> make(const QImage &image);
    // A copy of the image with the clipped shadows (towards blue) and highlights (towards red)
    // painted in; the image itself when both flags are off.
    static QImage overlay(const QImage &image, bool shadows, bool highlights);
    // The largest display scale of the three histograms (LevelsHistogramDisplay::scale).
    double peak() const;

    // The preview of a Camera Raw filter job: the develop without display aids measures the scope;
    // the picture shown carries the job's display aid (a second develop for a clipping view, the
    // sharpening mask or a point-colour range; the clipping indicators painted onto the clean
    // develop). Throws what the develop throws.
    static CameraRawPreview preview(const FilterJob &job);

    friend bool operator==(const CameraRawScope &, const CameraRawScope &) = default;
};

// What a Camera Raw preview render gives: the picture to show and the scope of the clean develop.
struct CameraRawPreview
{
    QImage image;
    CameraRawScope scope;
};
