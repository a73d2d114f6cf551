#pragma once

class QWidget;

// Makes a shown top-level window's backing store at the window's size and has the kernel back
// its pixels now, in one call, instead of one page fault at a time as the first paint writes
// them (several megabytes for a large window). The first paint then finds them ready. Does
// nothing for a window without a raster backing store.
void warmBackingStore(QWidget &window);
