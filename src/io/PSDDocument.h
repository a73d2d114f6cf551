#pragma once

#include "document/LayerAdjustment.h"
#include "document/LayerBlendMode.h"
#include "document/LayerShapeStyle.h"
#include "io/PSDText.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

// One layer record of a read Photoshop file, already classified: what the document builder
// needs to make one editor layer. A plain value; its images are implicitly shared.
struct PSDRecord
{
    enum Kind : int32_t {
        Pixel = 0,       // an ordinary pixel layer, and the fall-back of every other kind
        Group = 1,       // a folder
        Adjustment = 2,  // an adjustment layer
        Text = 3,        // a type layer
        SmartObject = 4, // a placed smart object, kept as its pixels
        Effects = 5,     // a pixel layer with layer effects, kept without them
        Shape = 6,       // a vector shape layer, kept live or as its pixels
        Fill = 7,        // a fill layer without an outline, covering the canvas: drawn, kept as its pixels or dropped
    };

    QUuid id = QUuid::createUuid();      // the editor layer made from the record takes it
    std::optional<QUuid> parent;         // the innermost enclosing group
    QString name;                        // "Layer" when the file's is empty
    bool isGroup = false;
    bool visible = true;
    double opacity = 1.0;                // 0 to 1: layer opacity times fill opacity
    double layerOpacity = 1.0;           // 0 to 1: the layer opacity alone
    double fillOpacity = 1.0;            // 0 to 1: the fill opacity alone ("iOpa")
    QString blendKey = QStringLiteral("norm"); // four characters; "pass" for pass-through groups
    bool clipping = false;               // clipped to the layer below
    QRectF bounds;                       // canvas pixels; the whole canvas for groups
    std::optional<QImage> pixels;        // premultiplied RGBA covering bounds
    std::optional<QImage> mask;          // 8-bit grey covering maskBounds
    QRectF maskBounds;                   // canvas pixels, not clamped
    uint8_t maskDefaultColor = 255;      // the mask's value outside maskBounds
    bool maskEnabled = true;
    bool maskLinked = true;
    std::optional<LayerAdjustment> adjustment;
    Kind kind = Pixel;
    std::optional<LayerShapeStyle> shapeStyle; // a live shape kept editable
    std::vector<QString> shapeNotes;           // the notes of that live shape
    std::vector<QString> readerNotes;    // what the reader dropped or converted beyond the kind's notes (a fill, an artboard's background)
    std::optional<PSDText::Source> text;       // the text of a type layer
    bool croppedToCanvas = false;        // a rectangle was cut to the canvas to fit the budget
    // A shape's colour painted over the canvas under its soft vector mask, not its stored pixels.
    bool spreadOverCanvas = false;
    // Its pixels (or a shape's colour spread from them) converted from the file's colour profile.
    bool colorsConverted = false;

    // The editor blend mode of blendKey; none for a key without one ("pass" among them).
    std::optional<LayerBlendMode> blendMode() const;
};

// A read Photoshop file: the canvas and its layer records in file order, bottom layer first
// and a group's record after those of its children.
struct PSDDocument
{
    int32_t width = 0;
    int32_t height = 0;
    double resolution = 72; // dots per inch
    std::vector<PSDRecord> records;
};
