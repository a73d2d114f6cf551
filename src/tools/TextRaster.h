#pragma once

#include "document/LayerTextStyle.h"

#include <QImage>
#include <QSizeF>
#include <QtGlobal>

#include <limits>

// The raster of a text style, the one drawing typed and imported text share. Headless and
// reentrant: callable from any thread.
namespace TextRaster {

// Text is drawn this many pixels inside every edge of its raster.
constexpr double inset = 12;
// The area point text is measured in.
constexpr double unboundedSide = 100'000;

// The box of box text; for point text the measured text plus the inset on every side and a tenth
// of the font size in width, rounded up.
QSizeF boxSize(const LayerTextStyle &style);

// The style drawn into a new premultiplied RGBA raster of boxSize (rounded up), transparent but
// for the text. Throws ProjectError invalidProject for an invalid style, overLimits for a raster
// below 1 or past 30,000 pixels a side, past 200,000,000 pixels, or past `budget` pixels (all
// checked before allocating), and ExportError when the raster cannot be allocated.
QImage image(const LayerTextStyle &style, qint64 budget = std::numeric_limits<qint64>::max());

} // namespace TextRaster
