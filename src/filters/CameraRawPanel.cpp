/*
 * Resolves the selected point colour to a usable index, testing for negatives before the cast to
 * size_t.
 */
#include "filters/CameraRawPanel.h"

int CameraRawPanel::pointColorVisualizeIndex(const CameraRawSettings &settings) const
{
    const std::vector<CameraRawPointColor> &points = settings.mixer.points;
    if (selectedPointColor < 0 || size_t(selectedPointColor) >= points.size())
        return -1;
    return points[size_t(selectedPointColor)].visualizeRange ? selectedPointColor : -1;
}
