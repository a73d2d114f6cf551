#pragma once

#include "document/LayerTextStyle.h"

#include <QFont>
#include <QString>
#include <QStringList>

#include <map>
#include <utility>
#include <vector>

// Font names of text styles resolved to fonts through the table of installed faces that
// fontconfig lists, read once per process (fonts installed later are not seen). A name that is
// not the PostScript name of a listed face is used as a family name.
class TextLayout
{
public:
    // One face as fontconfig lists it.
    struct Face
    {
        QString postScriptName;
        QString family;
        QString style;
    };
    // PostScript name to (family, style), ordered by the names' code units.
    using FaceTable = std::map<QString, std::pair<QString, QString>>;

    // font(style, style.fontName).
    static QFont font(const LayerTextStyle &style);
    // The face of the name (or the family of that name) at the style's size rounded to whole
    // pixels, without kerning or hinting, with `tracking` pixels of absolute letter spacing.
    static QFont font(const LayerTextStyle &style, const QString &fontName);
    // Every PostScript name of the face table, in its order.
    static QStringList availableFonts();

    // The table of a face list: faces without a PostScript name are skipped, and the first face
    // listed under a name wins.
    static FaceTable faceTable(const std::vector<Face> &faces);

private:
    // Built once, under a one-time guard, from fontconfig's list of all installed faces.
    static const FaceTable &faces();
};
