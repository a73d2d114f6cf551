/*
 * Lets callers with a plain function pointer and context run numbered bands through ParallelBands.
 */
#include "filters/pixels/AdjustBands.h"

#include "raster/ParallelBands.h"

#include <limits>
#include <stdexcept>

extern "C" void adjust_bands(size_t count, void (*band)(void *context, size_t index), void *context)
{
    if (count == 0)
        return;
    // Beyond this limit the conversion to a signed index below would turn negative.
    if (count > size_t(std::numeric_limits<qint64>::max()))
        throw std::length_error("cannot create std::vector larger than max_size()");
    ParallelBands::forEach(qint64(count), [band, context](qint64 index) { band(context, size_t(index)); });
}
