#pragma once

#include "document/LayerTextStyle.h"
#include "document/LayerTransform.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <map>
#include <optional>
#include <vector>

// The type layers of a Photoshop file: the text a record holds, and the layer it becomes when
// it can stay editable. Stateless; callable from any thread.
class PSDText
{
public:
    // The text of one type layer as read from its blocks, with the notes the reading raised.
    struct Source
    {
        LayerTextStyle style;
        std::vector<QString> notes;
        friend bool operator==(const Source &, const Source &) = default;
    };
    // A text drawn as an editable text layer: its pixels and where they lie.
    struct Rendered
    {
        QImage image;
        LayerTransform transform;
    };

    // The note of a type layer kept as the pixels stored in the file.
    static QString rasterizedNote() { return QStringLiteral("Editable Photoshop text becomes pixels and can’t be retyped."); }

    // The text of a record's blocks; none when it cannot be read.
    // seam: type layers are read from their "TySh" blocks once the text reader lands
    static std::optional<Source> parse(const std::map<QString, QByteArray> &) { return std::nullopt; }
    // The editable layer of a text; none when it cannot be drawn.
    // seam: type layers stay editable once the text reader lands
    static std::optional<Rendered> render(const Source &) { return std::nullopt; }
    // The note for a font that is not installed; none when it is.
    // seam: fonts are looked up once the text reader lands
    static std::optional<QString> missingFontNote(const QString &) { return std::nullopt; }
};
