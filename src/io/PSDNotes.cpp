/*
 * Holds the sentences that tell the user what a Photoshop import changed, dropped or approximated,
 * and picks those that apply to one record. notes() derives its list from the record and from
 * whether its text could be drawn; the document builder turns each sentence into one line under
 * the layer's name. What only shows while layers are being built, such as a skipped mask or
 * clipping link, is added by the builder itself through the single functions. Nothing here keeps
 * state.
 */
#include "io/PSDNotes.h"

#include "io/PSDWorkAllowance.h"
#include "raster/DocumentLimits.h"

#include <QLocale>

namespace PSDNotes {

QString cropped()
{
    return QStringLiteral("Cropped to the canvas so the file fits in memory. Pixels outside the canvas weren't imported.");
}

// makeImport adds this when making the mask throws a std::runtime_error; the layer itself is kept,
// without a mask.
QString maskSkipped()
{
    return QStringLiteral("The layer mask couldn’t be converted to 8-bit grayscale and was skipped.");
}

QString maskFeatherLeftOut()
{
    return QStringLiteral("The mask’s feather couldn’t be applied, so its edge is sharper than in Photoshop.");
}

namespace {

// A feather left out, and the limit softening the mask would pass.
QString featherOverLimit(double radius, const QString &limit)
{
    // Six significant digits keep the radius short: 12.3456789 is shown as 12.3457. Both values go
    // into one arg call, which replaces them in a single pass, so a percent sign in the limit's
    // text is not taken for a placeholder. The limit follows "would pass" and has to read on from
    // there.
    return QStringLiteral("The mask’s feather of %1 pixels was left out, so its edge is sharper than in Photoshop: "
                          "softening it would pass %2.")
        .arg(QLocale().toString(radius, 'g', 6), limit);
}

} // namespace

QString maskFeatherTooCostly(double radius)
{
    return featherOverLimit(radius, PSDWorkAllowance::limitPhrase());
}

QString maskFeatherOverBudget(double radius)
{
    // The number is the size of the whole document budget, while the limit that was met is only
    // the part of it still unspent.
    return featherOverLimit(radius, QStringLiteral("what is left of the %1-megapixel document budget")
                                        .arg(DocumentLimits::documentBudgetMegapixels()));
}

QString maskFeatherOverSide(double radius)
{
    return featherOverLimit(radius, QStringLiteral("the %1-pixel side limit").arg(DocumentLimits::maxSideText()));
}

QString shapeDensityLeftOut()
{
    return QStringLiteral("The vector mask’s density isn’t supported on shape layers, so nothing shows outside the shape.");
}

QString maskDensitiesLeftOut()
{
    return QStringLiteral("The pixel mask and the vector mask couldn’t be combined at their densities, so the masks hide more or less than in Photoshop.");
}

// Told for a clipped group, and for a clipped layer with no base below it in its own container,
// for example right above a group.
QString clippingSkipped()
{
    return QStringLiteral("This clipping mask’s base isn’t supported, so clipping was skipped.");
}

// Goes under the base's name, once however many layers are clipped to it. A base at fill 0.5 with
// a visible clipped layer gets it; a Normal base at fill 0 with one visible clipped pixel layer
// does not, as the builder hides that base instead.
QString clippingBaseFill()
{
    return QStringLiteral("This layer’s Fill opacity also fades the layers clipped to it, so they look fainter than in Photoshop.");
}

QString strokeOmitted()
{
    return QStringLiteral("The Photoshop stroke isn’t supported on shape layers and was omitted.");
}

QString shapeRasterized()
{
    return QStringLiteral("Vector shape was rasterized to pixels.");
}

QString fillConverted()
{
    return QStringLiteral("The fill layer became a plain layer of its colors, so its fill settings can’t be edited.");
}

QString fillDropped()
{
    return QStringLiteral("This fill (a pattern, noise or diamond gradient) can’t be drawn and was left out, so the layer is empty.");
}

QString vectorMaskDropped()
{
    return QStringLiteral("The vector mask couldn’t be converted and was left out, so the layer shows unmasked.");
}

QString artboardBackground()
{
    return QStringLiteral("The artboard’s background color isn’t supported and was left out.");
}

QString textTooCostly()
{
    return QStringLiteral("The text keeps the pixels the file stores: drawing it as editable text would pass %1.")
        .arg(PSDWorkAllowance::limitPhrase());
}

QString smartObject()
{
    return QStringLiteral("The smart object was rasterized. Linked contents can’t be edited.");
}

QString effectsDiscarded()
{
    return QStringLiteral("Layer effects were discarded, so the appearance may differ.");
}

QString folderBlend(const QString &key)
{
    return QStringLiteral("Folder blend mode “%1” isn’t supported. The folder will be pass-through.").arg(key);
}

QString normalFolderPassesThrough()
{
    return QStringLiteral("This Normal folder is drawn as pass-through, so its layers blend with the layers below it and may look different.");
}

QString normalFolderUnchecked()
{
    return QStringLiteral("This Normal folder is drawn as pass-through, so its layers blend with the layers below it; "
                          "whether that changes how it looks wasn’t checked, as checking would pass %1.")
        .arg(PSDWorkAllowance::limitPhrase());
}

QString layerBlend(const QString &key)
{
    return QStringLiteral("Blend mode “%1” isn’t supported and will be applied as Normal.").arg(key);
}

QString adjustmentApproximate()
{
    return QStringLiteral("Adjustment parameters may not match Photoshop exactly.");
}

// The builder makes no layer for such a record, so this line is what remains of it in the import.
QString adjustmentSkipped()
{
    return QStringLiteral("This adjustment type isn’t supported and was skipped.");
}

QString hueSaturationLightness()
{
    return QStringLiteral("Hue/Saturation lightness uses Vellanor’s own formula, so lightened or darkened colors differ from Photoshop.");
}

QString hueSaturationRanges()
{
    return QStringLiteral("Hue/Saturation color ranges are combined with the master setting by Vellanor’s own formula, so those colors may differ from Photoshop.");
}

QString profileConverted()
{
    return QStringLiteral("Colors were converted from the file’s color profile to sRGB.");
}

namespace {

// The key without leading and trailing spaces and tabs (only those two).
QString trimmedKey(const QString &key)
{
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype first = 0;
    qsizetype last = key.size();
    while (first < last && blank(key.at(first)))
        ++first;
    // Stopping at first keeps the range valid for a key of blanks alone: four spaces give first =
    // 4 and last = 4, hence an empty result. For "hue " the range is 0 to 3, giving "hue".
    while (last > first && blank(key.at(last - 1)))
        --last;
    return key.mid(first, last - first);
}

} // namespace

// The order of the list is fixed: the kind's own notes, the reader's, the blend mode, the
// adjustment, then the colour profile. A type layer that could not be drawn, with an unknown blend
// key and converted colours, gets three lines in that order.
std::vector<QString> notes(const PSDRecord &record, bool rendered)
{
    std::vector<QString> out;
    switch (record.kind) {
    case PSDRecord::Text:
        if (rendered && record.text) {
            out.insert(out.end(), record.text->notes.begin(), record.text->notes.end());
            if (std::optional<QString> font = PSDText::missingFontNote(record.text->style.fontName))
                out.push_back(*font);
        } else {
            // Reached when the record has no text or when drawing it failed, for instance for lack
            // of budget; the layer then falls back on the file's pixels, if there are any.
            out.push_back(PSDText::rasterizedNote());
        }
        break;
    case PSDRecord::SmartObject:
        out.push_back(smartObject());
        break;
    case PSDRecord::Effects:
        out.push_back(effectsDiscarded());
        break;
    case PSDRecord::Shape:
        // A shape with a style stays editable and brings its own notes, possibly none; without one
        // it is told as rasterized.
        if (record.shapeStyle)
            out.insert(out.end(), record.shapeNotes.begin(), record.shapeNotes.end());
        else
            out.push_back(shapeRasterized());
        break;
    case PSDRecord::Fill:
    case PSDRecord::Pixel:
    case PSDRecord::Group:
    case PSDRecord::Adjustment:
        break;
    }

    out.insert(out.end(), record.readerNotes.begin(), record.readerNotes.end());

    if (record.isGroup) {
        if (record.blendKey != QLatin1String("pass") && record.blendKey != QLatin1String("norm"))
            out.push_back(folderBlend(record.blendKey));
    } else if (!record.blendMode() && record.blendKey != QLatin1String("pass")) {
        // layerFor falls back to Normal for the same missing mode, so the note and the layer
        // agree. "pass" has no editor mode either but is left untold.
        out.push_back(layerBlend(trimmedKey(record.blendKey)));
    }

    if (record.kind == PSDRecord::Adjustment)
        out.push_back(record.adjustment ? adjustmentApproximate() : adjustmentSkipped());
    // Shown colours only: an adjustment layer shows no pixels, a type layer kept editable its own.
    if (record.colorsConverted && record.kind != PSDRecord::Adjustment && !(record.kind == PSDRecord::Text && rendered))
        out.push_back(profileConverted());
    return out;
}

} // namespace PSDNotes
