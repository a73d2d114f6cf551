#pragma once

#include "document/LayerTransform.h"

#include <QImage>

// Placement rules of layer-effects renderings. Stateless; any thread.
class LayerEffectsRenderer
{
public:
    // Where an effects image padded by margin pixels on every side is drawn so that its unpadded
    // middle covers placement: the same centre, angle, flips and sampling, each side grown by
    // the image's side over its unpadded side. placement unchanged when the image is not wider
    // and taller than twice the margin.
    static LayerTransform placed(const LayerTransform &placement, const QImage &effects, double margin);
};
