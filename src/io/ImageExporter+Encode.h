#pragma once

// Helpers shared by the ImageExporter sources; not for use elsewhere.

#include "io/ExportError.h"

#include <QByteArray>
#include <QImage>

#include <functional>
#include <new>
#include <utility>

namespace ImageExporterDetail {

// The one encoder of the exporter: the image written by the program's PNG encoder ("png"), its
// JPEG writer over white ("jpeg", at `quality`, -1: the writer's default) or Qt's writer (other
// formats), with dotsPerInch stored as dots per metre and tagged sRGB. The caller's pixels are neither copied nor changed. Throws
// ExportError::encodeFailed when the writer fails, ExportError::renderFailed when memory runs out.
QByteArray encode(QImage image, const char *format, int quality, double dotsPerInch);
// As above; a "png" encoding asks `cancelled` (thread-safe) before each band and throws
// CancellationError when it answers true. Other formats never ask.
QByteArray encode(QImage image, const char *format, int quality, double dotsPerInch,
                  const std::function<bool()> &cancelled);

// A view of the image's pixels (never a copy) with dotsPerInch as dots per metre (when
// representable) and the sRGB colour space: what every exported file stores.
QImage taggedView(const QImage &image, double dotsPerInch);

// Dots per metre for a resolution in dots per inch, rounded half away from zero; 0 (nothing
// stored) for a resolution that is not a finite positive number of a representable size.
int dotsPerMetre(double dotsPerInch);

// Runs `work`, turning an exhausted allocator into ExportError::renderFailed. Every other
// exception passes through unchanged.
template<typename Work>
decltype(auto) withMemoryGuard(Work &&work)
{
    try {
        return std::forward<Work>(work)();
    } catch (const std::bad_alloc &) {
        throw ExportError(ExportError::renderFailed);
    }
}

} // namespace ImageExporterDetail
