#pragma once

#include "document/LayerTextStyle.h"
#include "document/LayerTransform.h"

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QString>

#include <limits>
#include <map>
#include <optional>
#include <vector>

// The type layers of a Photoshop file: the text a record's type-tool block ("TySh") holds, the
// editable text layer it becomes, and whether its font is installed. Stateless; callable from any
// thread. Font size, leading and box scale with the layer's transform; the file's resolution
// plays no part.
class PSDText
{
public:
    // The text of one type layer as read from its blocks.
    struct Source
    {
        LayerTextStyle style; // without colour or font runs
        std::vector<QString> notes; // what was simplified, in the order raised, each at most once
        // Document pixels: for point text the origin of the first line (on its baseline, at the
        // alignment point); for box text the top-left corner of the box.
        QPointF anchor;
        double angle = 0;     // degrees, the rotation of the layer's transform
        bool flipped = false; // the layer's transform mirrors
        bool boxed = false;   // box (paragraph) text
        friend bool operator==(const Source &, const Source &) = default;
    };
    // A text drawn as an editable text layer: its pixels, where they lie, and the style they
    // were drawn from (the source's, with a box grown to hold every line).
    struct Rendered
    {
        QImage image; // premultiplied RGBA
        LayerTransform transform;
        LayerTextStyle style;
    };

    // The notes of type layers.
    static QString rasterizedNote() { return QStringLiteral("Editable Photoshop text becomes pixels and can’t be retyped."); }
    static QString firstStyleNote() { return QStringLiteral("Only the first text style was kept."); }
    static QString warpNote() { return QStringLiteral("The Photoshop text warp was omitted."); }
    static QString fauxNote() { return QStringLiteral("Faux bold or faux italic was omitted."); }
    static QString justifyNote() { return QStringLiteral("Full justification was imported as left alignment."); }

    // The text of a record's blocks (by four-character key): "TySh", else "tySh". None, never an
    // exception, for anything that cannot be kept as editable text: a missing, oversize or
    // damaged block, vertical text, a transform that is not a similarity within 2 %, no text or
    // over 100,000 units, a style LayerTextStyle refuses. A missing or unreadable EngineData
    // leaves the starting style at 12 points times the scale.
    static std::optional<Source> parse(const std::map<QString, QByteArray> &blocks);

    // The text drawn and placed so that the anchor lands where Photoshop put the text. A box
    // too short for the lines as this program lays them (its leading puts the first baseline
    // lower than Photoshop does) grows downwards until every line shows. Throws
    // ProjectError: invalidProject for an invalid style or a text that cannot be laid out,
    // overLimits for a raster over the limits or over `budget` pixels (checked before
    // allocating) and for a placement LayerTransform refuses.
    static Rendered render(const Source &source, qint64 budget = std::numeric_limits<qint64>::max());

    // What drawing the text costs, in steps of a read's work allowance (PSDWorkAllowance): twice
    // its font size squared for every unit of its text. Each glyph may cover its whole square, as
    // the leading the file sets may lay every line over the one before, and a large glyph is
    // drawn as an outline at some twenty nanoseconds a pixel. Known before it is laid out.
    static qint64 renderWork(const Source &source);

    // The note for a font that no installed face has under exactly that name; none when one has.
    static std::optional<QString> missingFontNote(const QString &fontName);
};
