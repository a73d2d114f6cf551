#pragma once

#include "document/AdjustmentColor.h"
#include "filters/Dither.h"

#include <QImage>

// The Scanlines filter's settings: the picture drawn as a tube screen's lines. Any field may hold
// any value; normalized() repairs them.
struct ScanlinesSettings
{
    double lineSpacing = 4;  // pixels: 2..32, whole
    double thickness = 70;   // percent of the gap a bright line fills: 5..100
    double glow = 0;         // percent: 0..100
    double dots = 0;         // luminance percent below which lines break into beads: 0..100
    double wobble = 0;       // pixels: 0..64
    double displace = 0;     // pixels: −100..100
    double smoothness = 50;  // percent: 0..100
    double threshold = 0;    // luminance percent below which no line is drawn: 0..100
    double colorSplit = 0;   // pixels: 0..16, whole
    double density = 0;      // −100..100
    double contrast = 0;     // −100..100
    double blackLevel = 0;   // percent: 0..100
    DitherColors colors = DitherColors::blackWhite;
    AdjustmentColor screenColor{0, 0, 0};
    AdjustmentColor lineColor{1, 1, 1};

    // Numbers clamped (a non-finite one becomes its default) and rounded where whole; colours
    // clamped.
    ScanlinesSettings normalized() const;

    // The filter: a new premultiplied RGBA raster of the image's size. Throws RasterError kind 1
    // when a buffer cannot be had.
    QImage apply(const QImage &image) const;

    // The image with the phosphor glow added (normalised settings); an empty image comes back as
    // it is. Throws RasterError kind 1 when a raster cannot be had.
    QImage glowing(const QImage &image) const;

    friend bool operator==(const ScanlinesSettings &, const ScanlinesSettings &) = default;
};
