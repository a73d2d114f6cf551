#pragma once

#include "raster/RasterScratch.h"

#include <QImage>

#include <cstdint>
#include <limits>

// A float plane of width × height for the camera-raw kernels, from the program's scratch
// surfaces: a plane that comes and goes with every develop reuses the memory of an earlier one
// instead of faulting in fresh pages. The contents are not cleared. data() is null when the size
// is too large or the memory cannot be had; the kernels then give up as they document.
class CameraRawPlane
{
public:
    CameraRawPlane(uint64_t width, uint64_t height)
    {
        if (width == 0 || height == 0 || width > uint64_t(std::numeric_limits<int>::max())
            || height > uint64_t(std::numeric_limits<int>::max()))
            return;
        // One RGBA8888 pixel is one float; rows of width × 4 bytes leave no padding.
        m_image = RasterScratch::takeUncleared(int(width), int(height), QImage::Format_RGBA8888);
        if (!m_image.isNull() && uint64_t(m_image.bytesPerLine()) == width * 4)
            m_data = reinterpret_cast<float *>(m_image.bits());
    }

    float *data() const { return m_data; }
    float &operator[](uint64_t i) const { return m_data[i]; }
    explicit operator bool() const { return m_data != nullptr; }

private:
    QImage m_image;
    float *m_data = nullptr;
};
