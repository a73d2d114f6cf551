#pragma once

#include "io/PSDDocument.h"

#include <QString>

#include <vector>

// The words in which a Photoshop import tells the user what it converted, one note per feature
// and layer. The texts are constants; notes() is pure and callable from any thread.
namespace PSDNotes {

QString cropped();          // a rectangle cut to the canvas to fit the pixel budget
QString maskSkipped();      // a mask that could not be placed on its layer
QString maskFeatherLeftOut();  // a mask feather not applied (too large, or on a shape's outline)
QString maskFeatherTooCostly(double radius); // a mask feather over the read's work allowance
QString maskFeatherOverBudget(double radius); // a softened mask over the pixels the read has left
QString maskFeatherOverSide(double radius);   // a softened mask wider or taller than the side limit
QString shapeDensityLeftOut(); // a shape's vector mask density, outside which nothing shows
QString maskDensitiesLeftOut(); // a pixel mask's and a vector mask's densities not combined
QString clippingSkipped();  // a clipped layer without a usable base
QString clippingBaseFill(); // a clipping base whose fill opacity fades its clipped layers too
QString strokeOmitted();    // a live shape whose stroke was dropped
QString shapeRasterized();  // a shape kept as its pixels
QString fillConverted();    // a fill layer drawn (or kept) as the pixels of a plain layer
QString fillDropped();      // a fill layer that could not be drawn and is left empty
QString vectorMaskDropped(); // a vector mask neither drawn nor rendered into a mask by Photoshop
QString artboardBackground(); // an artboard whose background colour is not drawn
QString textTooCostly();    // a type layer kept as pixels: drawing its text would pass the work allowance
QString smartObject();      // a smart object kept as its pixels
QString effectsDiscarded(); // layer effects left out
QString folderBlend(const QString &key); // a folder blend key without a counterpart, as stored
QString normalFolderPassesThrough(); // a Normal folder that looks different drawn pass-through
QString normalFolderUnchecked();     // a Normal folder not compared with pass-through: over the work allowance
QString layerBlend(const QString &key);  // a layer blend key without a counterpart, trimmed
QString adjustmentApproximate(); // an adjustment layer that was converted
QString adjustmentSkipped();     // an adjustment layer that was left out
QString hueSaturationLightness(); // Hue/Saturation lightness, which the editor computes its own way
QString hueSaturationRanges();    // Hue/Saturation colour ranges, which the editor sums with the master
QString profileConverted();      // layer colours converted from the file's own profile

// The notes of one record, in order: by its kind, the reader's own notes, its blend key, its
// adjustment, then a colour conversion of the pixels it shows. rendered says that the record's
// text stays editable (looked at for type layers only).
std::vector<QString> notes(const PSDRecord &record, bool rendered);

} // namespace PSDNotes
