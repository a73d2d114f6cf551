#pragma once

#include "filters/FilterJob.h"

#include <QImage>

#include <atomic>

// The Content-Aware Fill filter's entry: the selected pixels of the job's source replaced by
// pixels synthesised from its unselected, opaque pixels (content_fill). Every pixel the selection
// touches at all is synthesised; the filter dispatch mixes soft edges back afterwards.
class ContentFill
{
public:
    ContentFill() = delete;

    // A new premultiplied RGBA raster of the source's size with the selected pixels filled; the
    // source is only read. Throws ContentFillError without a selection clip (the fill is then
    // not tried) or without enough source pixels, and RasterError kind 1 when a raster or the
    // fill's working memory cannot be had. Any thread.
    static QImage run(const FilterJob &job);

    // How many times run has called the fill, for tests.
    static inline std::atomic<int> fillCalls = 0;
};
