/*
 * Derives the pixel budget from physical memory and words the limits for messages. The memory is
 * queried once, on the first request, and the result serves the whole process.
 */
#include "raster/DocumentLimits.h"

#include <QLocale>

#include <unistd.h>

long long DocumentLimits::budgetFor(long long physicalBytes)
{
    // The 15 spare bytes would be lost in the division anyway: 3,200,000,015 / 16 is still
    // 200,000,000. A machine with 8 GiB gets 536,870,912 pixels.
    if (physicalBytes <= lowerPixelBudget * bytesPerBudgetedPixel + 15)
        return lowerPixelBudget;
    if (physicalBytes <= upperPixelBudget * bytesPerBudgetedPixel - 1)
        return physicalBytes / bytesPerBudgetedPixel;
    return upperPixelBudget;
}

long long DocumentLimits::documentPixelBudget()
{
    static const long long budget = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        // sysconf answers −1 when it cannot tell, which leaves the cautious lower budget.
        if (pages <= 0 || pageSize <= 0)
            return lowerPixelBudget;
        long long bytes = 0;
        if (__builtin_mul_overflow(static_cast<long long>(pages), static_cast<long long>(pageSize), &bytes))
            return upperPixelBudget;
        return budgetFor(bytes);
    }();
    return budget;
}

int DocumentLimits::maxSurfaceMegapixels()
{
    return int(maxSurfacePixels / 1'000'000);
}

long long DocumentLimits::documentBudgetMegapixels()
{
    return documentPixelBudget() / 1'000'000;
}

QString DocumentLimits::maxSideText()
{
    return QLocale(QLocale::English).toString(maxSide);
}
