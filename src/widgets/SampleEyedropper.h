#pragma once

#include "filters/HueSampleMode.h"

class QColor;
class QPainter;

// The eyedropper icon of a hue sample mode in the colour, for a 24 x 20 sample button: the
// plain eyedropper (Sample), or with a plus (Add) or minus (Remove) badge cut out of a disc.
void sampleEyedropper(QPainter &painter, HueSampleMode mode, const QColor &colour);
