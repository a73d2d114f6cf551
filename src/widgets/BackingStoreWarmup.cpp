#include "widgets/BackingStoreWarmup.h"

#include "raster/RasterMemory.h"

#include <QBackingStore>
#include <QImage>
#include <QWidget>

void warmBackingStore(QWidget &window)
{
    QBackingStore *store = window.isWindow() ? window.backingStore() : nullptr;
    if (!store)
        return;
    // The size the first paint asks for, so the store is not made again then.
    store->resize(window.size());
    if (auto *image = dynamic_cast<QImage *>(store->paintDevice()); image && !image->isNull())
        RasterMemory::prefault(image->bits(), image->sizeInBytes());
}
