/*
 * Turns the font name of a text style into a QFont. The installed faces are read from fontconfig
 * once, reduced to a map keyed by PostScript name and then shared by every call: font() looks a
 * name up in it and availableFonts() lists its keys.
 */
#include "tools/TextLayout.h"

#include "raster/Logging.h"

#include <QFontDatabase>

#include <fontconfig/fontconfig.h>

#include <cmath>
#include <mutex>

namespace {

QString fontconfigString(FcPattern *pattern, const char *object)
{
    FcChar8 *value = nullptr;
    // The string belongs to the pattern, so it is copied into a QString before the font set is
    // destroyed.
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char *>(value));
}

// Every installed face as fontconfig lists it; empty when it lists nothing.
std::vector<TextLayout::Face> listedFaces()
{
    std::vector<TextLayout::Face> faces;
    FcPattern *pattern = FcPatternCreate();
    FcObjectSet *objects = FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_FAMILY, FC_STYLE, nullptr);
    // The empty pattern puts no condition on a face, and the object set names the properties each
    // result carries. If either allocation failed, the list stays empty.
    FcFontSet *list = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    if (list) {
        faces.reserve(size_t(std::max(list->nfont, 0)));
        for (int i = 0; i < list->nfont; ++i) {
            FcPattern *face = list->fonts[i];
            faces.push_back({fontconfigString(face, FC_POSTSCRIPT_NAME), fontconfigString(face, FC_FAMILY),
                             fontconfigString(face, FC_STYLE)});
        }
        FcFontSetDestroy(list);
    }
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
    return faces;
}

} // namespace

TextLayout::FaceTable TextLayout::faceTable(const std::vector<Face> &faces)
{
    FaceTable table;
    for (const Face &face : faces) {
        // try_emplace leaves an existing entry alone, which is how the first face of a name wins.
        if (!face.postScriptName.isEmpty())
            table.try_emplace(face.postScriptName, face.family, face.style);
    }
    return table;
}

const TextLayout::FaceTable &TextLayout::faces()
{
    static FaceTable table;
    static std::once_flag once;
    // Concurrent first callers wait here until the table is filled; after that it is only read, so
    // it needs no lock.
    std::call_once(once, [] {
        table = faceTable(listedFaces());
        qCInfo(lcRendering).noquote() << "fontconfig lists" << table.size() << "faces";
    });
    return table;
}

QFont TextLayout::font(const LayerTextStyle &style)
{
    return font(style, style.fontName);
}

QFont TextLayout::font(const LayerTextStyle &style, const QString &fontName)
{
    const int pixelSize = int(std::lround(style.fontSize));
    QFont result;
    const FaceTable &table = faces();
    if (const auto found = table.find(fontName); found != table.end()) {
        // The database picks the face by family and style together, which finds the right one
        // when a family is split across foundries; family plus style name on a QFont does not.
        result = QFontDatabase::font(found->second.first, found->second.second, std::max(pixelSize, 1));
    } else {
        result.setFamily(fontName);
    }
    // Replaces the point size given to the database call above. A size of 0.4 rounds to 0 and is
    // raised to 1, since QFont rejects a pixel size of 0.
    result.setPixelSize(std::max(pixelSize, 1));
    result.setKerning(false);
    result.setLetterSpacing(QFont::AbsoluteSpacing, style.tracking);
    result.setHintingPreference(QFont::PreferNoHinting);
    return result;
}

QStringList TextLayout::availableFonts()
{
    QStringList names;
    const FaceTable &table = faces();
    names.reserve(qsizetype(table.size()));
    for (const auto &entry : table)
        names.append(entry.first);
    return names;
}
