// Text layers and the type tool: the raster of a text style, the draft being typed, and its
// commit as one undoable edit.
#include "session/EditorSession.h"

#include "document/LayerShapeStyle.h"
#include "document/ProjectError.h"
#include "filters/pixels/PixelAdjust.h"
#include "io/ExportError.h"
#include "raster/BrushRaster.h"
#include "raster/DocumentLimits.h"
#include "raster/Logging.h"
#include "raster/RasterError.h"
#include "tools/TextLines.h"
#include "tools/TextRaster.h"

#include <QPainter>
#include <QTextBoundaryFinder>

#include <cmath>

namespace {

using TextRaster::unboundedSide;
constexpr double textInset = TextRaster::inset;

// The placement that shows a raster of `newSize` at the scale `placement` shows one of
// `oldSize`, with the box's top-left corner (which follows rotation) where it was.
LayerTransform keepingScale(LayerTransform placement, QSize oldSize, QSize newSize)
{
    // The corner is measured before and after the resize and the difference is added back, since a
    // turned box can shift its corner when its size changes. The scale comes from the ratio: a
    // 100-pixel raster shown 200 wide, replaced by one of 150 pixels, is shown 300 wide.
    const QPointF corner = placement.point(QPointF(0, 0));
    // An empty old raster has no scale to keep, and dividing by its side would fail, so that side
    // of the placement is left alone.
    if (oldSize.width() > 0)
        placement.width = newSize.width() * placement.width / oldSize.width();
    if (oldSize.height() > 0)
        placement.height = newSize.height() * placement.height / oldSize.height();
    const QPointF moved = corner - placement.point(QPointF(0, 0));
    placement.x += moved.x();
    placement.y += moved.y();
    return placement;
}

} // namespace

// --- Rasters, measures and names ---

QSizeF EditorSession::textBoxSize(const LayerTextStyle &style)
{
    return TextRaster::boxSize(style);
}

QImage EditorSession::textImage(const LayerTextStyle &style)
{
    return TextRaster::image(style);
}

QString EditorSession::layerName(const QString &content)
{
    // Line breaks and runs of spaces become single spaces, so typed paragraphs give a one-line
    // name. Blank text falls back to a fixed name.
    const QString simplified = content.simplified();
    if (simplified.isEmpty())
        return QStringLiteral("Text");
    // Counts up to 40 grapheme clusters and not code units, so an accented letter or an emoji made
    // of several units is not cut in half.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, simplified);
    int clusters = 0;
    qsizetype end = 0;
    while (clusters < 40) {
        const qsizetype next = finder.toNextBoundary();
        // -1 means the end was passed. For "Hi" the boundaries are 1 and 2, then -1, so end stays
        // at 2 and the whole name is kept.
        if (next < 0)
            break;
        end = next;
        ++clusters;
    }
    return simplified.left(end);
}

LayerTextStyle EditorSession::currentTextStyle() const
{
    // The draft wins over the active layer, since it holds changes not yet committed; the style
    // for new text is the last resort.
    if (textDraft)
        return textDraft->style;
    if (const LayerHandle layer = activeLayer()) {
        if (std::optional<LayerTextStyle> live = layer->liveText())
            return *live;
    }
    return newTextStyle;
}

// --- The draft ---

void EditorSession::setTextDraft(std::optional<TextDraft> draft)
{
    // Worked out before the member is overwritten. File requests are resumed when a draft goes
    // away, not when one starts or is replaced by its next state.
    const bool ended = textDraft && !draft;
    textDraft = std::move(draft);
    if (ended)
        resumeFileRequests();
    Q_EMIT changed();
}

void EditorSession::cancelText()
{
    setTextDraft(std::nullopt);
    requestCanvasFocus();
}

void EditorSession::editActiveText()
{
    if (!canEditLayers())
        return;
    const LayerHandle layer = activeLayer();
    if (!layer)
        return;
    const std::optional<LayerTextStyle> live = layer->liveText();
    if (!live)
        return;
    // The layer itself is not touched here: the draft carries a copy of its style and placement,
    // and the document changes when applyText commits it.
    tool = NavigationTool::type;
    TextDraft draft;
    draft.id = QUuid::createUuid();
    draft.documentID = document->id;
    draft.layerID = layer->id;
    draft.origin = QPointF(layer->transform.x, layer->transform.y);
    draft.placement = layer->transform;
    draft.style = *live;
    setTextDraft(std::move(draft));
}

// Opens a draft at a canvas point: on the live text layer found there, or as new text when there
// is none or alwaysNew is set.
void EditorSession::beginText(QPointF point, bool alwaysNew)
{
    if (!canEditLayers() || !std::isfinite(point.x()) || !std::isfinite(point.y()))
        return;
    TextDraft draft;
    bool found = false;
    if (!alwaysNew) {
        const QSet<QUuid> visible = document->effectiveVisibleIDs();
        const LayerList &layers = document->layers;
        // Walks from the end of the list, so the last visible text layer under the point wins. The
        // test comes before the decrement, which keeps the unsigned index in range and ends at
        // once on an empty list.
        for (size_t k = layers.size(); k-- > 0;) {
            const ImageLayer &layer = layers[k];
            if (!visible.contains(layer.id) || !layer.transform.contains(point))
                continue;
            const std::optional<LayerTextStyle> live = layer.liveText();
            if (!live)
                continue;
            draft.style = *live;
            draft.origin = QPointF(layer.transform.x, layer.transform.y);
            draft.layerID = layer.id;
            draft.placement = layer.transform;
            found = true;
            break;
        }
        if (found) {
            selectLayer(*draft.layerID);
            // The document is read again below, so it is checked once more after the selection
            // call.
            if (!document)
                return;
        }
    }
    if (!found) {
        // New text takes its look from the last style but not that style's words or box.
        draft.style = newTextStyle;
        draft.style.content.clear();
        draft.style.boxSize.reset();
        // While the mask is selected, the colour of newTextStyle is kept instead of the foreground
        // colour.
        if (!isMaskSelected)
            draft.style.baseColor = foregroundColor();
        // The draft is laid out empty to learn where its first baseline falls, so the click lands
        // on the baseline and not on the top of the box. With a baseline of 20.3 and an inset of
        // 4, a click at y 100 gives round(75.7) = 76, which puts the baseline at 100.3.
        const TextLines lines(draft.style, QSizeF(unboundedSide, unboundedSide));
        const double baseline = lines.lines.empty() ? 0 : lines.baseline(0);
        // Whole pixels: a raster placed between pixels would be resampled, and blurred, wherever
        // it is drawn; the baseline stays within half a pixel of the point.
        draft.origin = QPointF(std::round(point.x() - textInset), std::round(point.y() - (baseline + textInset)));
    }
    tool = NavigationTool::type;
    draft.id = QUuid::createUuid();
    draft.documentID = document->id;
    setTextDraft(std::move(draft));
}

void EditorSession::beginText(QRectF rect)
{
    if (!canEditLayers() || !std::isfinite(rect.width()) || !std::isfinite(rect.height()))
        return;
    LayerTextStyle boxed = newTextStyle;
    // Whole pixels with a floor of 16 a side: a drag 120.6 by 5 makes a box of 121 by 16. The size
    // is checked before a draft is opened, so a refused box leaves the present draft as it was.
    boxed.boxSize = QSizeF(std::max(std::round(rect.width()), 16.0), std::max(std::round(rect.height()), 16.0));
    if (!boxed.boxIsValid()) {
        setBrushError(QStringLiteral("That text box exceeds the %1-pixel or %2-megapixel limit.")
                          .arg(DocumentLimits::maxSideText())
                          .arg(DocumentLimits::maxSurfaceMegapixels()));
        return;
    }
    // The point version clears the box and shifts the origin for inset and baseline, so both are
    // set again afterwards from the dragged rectangle.
    beginText(rect.topLeft(), true);
    if (!textDraft)
        return;
    TextDraft draft = *textDraft;
    draft.origin = rect.topLeft();
    draft.style.boxSize = boxed.boxSize;
    setTextDraft(std::move(draft));
}

bool EditorSession::textDraftChangesDocument(const TextDraft &draft) const
{
    // Text without a layer counts once it holds something other than white space.
    if (!draft.layerID)
        return !draft.style.content.trimmed().isEmpty();
    const int index = document ? indexOf(document->layers, draft.layerID) : -1;
    // A draft whose layer has gone, or is no longer live text, counts as a change, so it is not
    // mistaken for one with nothing to commit.
    if (index < 0)
        return true;
    const ImageLayer &old = document->layers[size_t(index)];
    const std::optional<LayerTextStyle> live = old.liveText();
    return !live || *live != draft.style || (draft.placement && *draft.placement != old.transform);
}

bool EditorSession::finishText()
{
    // Having no draft counts as success, so callers can go on.
    if (!textDraft)
        return true;
    return applyText(*textDraft);
}

// Commits a draft as a new layer or as an edit of its own layer. True means the draft is settled,
// even if nothing had to change; false means it was refused. The parameter is a copy because the
// member is emptied while this runs.
bool EditorSession::applyText(TextDraft draft)
{
    if (!document || draft.documentID != document->id || !draft.style.isValid())
        return false;
    // The draft is taken out of the session for the length of the commit, and refuse() puts it
    // back so that the typed text is not lost.
    std::optional<TextDraft> saved = std::exchange(textDraft, std::nullopt);
    const auto refuse = [&] {
        textDraft = std::move(saved);
        return false;
    };
    if (!canEditLayers())
        return refuse();
    // The member was emptied without setTextDraft, so the resuming and the signal that belong to
    // the end of a draft are done here.
    const auto settle = [&] {
        resumeFileRequests();
        Q_EMIT changed();
        return true;
    };
    // New text left blank just ends: no layer and no history entry.
    if (!draft.layerID && !textDraftChangesDocument(draft))
        return settle();

    try {
        const QImage image = textImage(draft.style);
        if (draft.layerID) {
            const int index = indexOf(document->layers, draft.layerID);
            if (index < 0)
                return refuse();
            // A copy, since the old image, mask placement and transform are still needed while the
            // layer is being rewritten.
            const ImageLayer old = document->layers[size_t(index)];
            const std::optional<LayerTextStyle> live = old.liveText();
            if (!live)
                return refuse();
            // Tested before beginEdit, so closing an unchanged text leaves no history entry.
            if (!textDraftChangesDocument(draft))
                return settle();
            const QImage thumbnail = PixelAdjust::thumbnail(image);
            LayerTransform placement = draft.placement.value_or(old.transform);
            // A boxed draft with its own placement is used as it stands. Otherwise the new raster
            // may have another size, and the placement is resized so the letters keep their scale.
            if (!(draft.placement && draft.style.boxSize))
                placement = keepingScale(placement, old.image->size(), image.size());
            // Thrown before the edit opens, so a refusal leaves the document and its history
            // untouched.
            if (!placement.isValid())
                throw ProjectError(ProjectError::overLimits);
            beginEdit(QStringLiteral("Edit Text"));
            ImageLayer &layer = document->layers.edit(size_t(index));
            // A mask without a placement of its own takes it from the layer. It is pinned where it
            // lies now, or it would stretch with the new text size.
            if (layer.mask && !layer.mask->placement) {
                LayerMask mask = *layer.mask;
                mask.placement = old.maskTransform();
                layer.mask = std::move(mask);
            }
            layer.image = ImportedImage(image, thumbnail, old.image->name);
            // Must follow the image assignment: the style is stored together with the identity of
            // the raster drawn from it.
            layer.text = LayerText{draft.style, layer.image->identity()};
            layer.transform = placement;
            endEdit();
        } else if (!addPixelLayer(image, draft.origin, layerName(draft.style.content),
                                  QStringLiteral("New Text Layer"), false, std::nullopt, draft.style)) {
            // addPixelLayer has said why (the limits), or only logged a thumbnail failure.
            const std::optional<QString> reason = brushError;
            refuse();
            setBrushError(reason.value_or(QString::fromUtf8(RasterError(RasterError::renderFailed).what())));
            return false;
        }
    } catch (const ProjectError &error) {
        refuse();
        setBrushError(QString::fromUtf8(error.what()));
        return false;
    } catch (const RasterError &error) {
        refuse();
        setBrushError(QString::fromUtf8(error.what()));
        return false;
    }
    // The next new text starts from this style. Colour and font runs belong to stretches of this
    // text's content, so they are not carried over.
    newTextStyle = draft.style;
    newTextStyle.colorRuns.reset();
    newTextStyle.fontRuns.reset();
    requestCanvasFocus();
    return settle();
}

// --- Style edits ---

void EditorSession::changeTextStyle(const std::function<void(LayerTextStyle &)> &change)
{
    if (!change)
        return;
    // Changing the style with a live text layer active opens that layer as a draft first. If no
    // draft results, the change goes to the style for new text.
    if (!textDraft) {
        const LayerHandle layer = activeLayer();
        if (layer && layer->liveText())
            editActiveText();
    }
    if (textDraft) {
        // The change is tried on a copy, so an invalid result is dropped without touching the
        // draft and without a signal.
        LayerTextStyle style = textDraft->style;
        change(style);
        if (!style.isValid())
            return;
        TextDraft draft = *textDraft;
        draft.style = std::move(style);
        setTextDraft(std::move(draft));
        return;
    }
    LayerTextStyle style = newTextStyle;
    change(style);
    if (!style.isValid())
        return;
    newTextStyle = std::move(style);
    Q_EMIT changed();
}

bool EditorSession::recolorText(QUuid layerID, const PaletteColor &colour)
{
    if (!canEditLayers())
        return false;
    const int index = indexOf(document->layers, layerID);
    if (index < 0)
        return false;
    const ImageLayer old = document->layers[size_t(index)];
    std::optional<LayerTextStyle> style = old.liveText();
    if (!style)
        return false;
    // Already one plain colour, so this reports success without adding a history entry.
    if (style->baseColor == colour && !style->colorRuns)
        return true;
    style->setColor(colour, TextSpan{0, 0});
    QImage image;
    QImage thumbnail;
    // Both rasters are made before the edit opens; a failure returns with the document unchanged.
    try {
        image = textImage(*style);
        thumbnail = PixelAdjust::thumbnail(image);
    } catch (const std::exception &error) {
        qCWarning(lcApp).noquote() << "text could not be repainted:" << error.what();
        return false;
    }
    // Without the colour runs Qt may shape across their old edges, so the raster can change
    // size: the layer keeps its scale and its top-left corner.
    const LayerTransform placement = keepingScale(old.transform, old.image->size(), image.size());
    // Closes a running opacity edit before the next one opens, so the two stay separate undo
    // steps.
    finishOpacityEdit();
    beginEdit(QStringLiteral("Fill Text"));
    ImageLayer &layer = document->layers.edit(size_t(index));
    layer.image = ImportedImage(image, thumbnail, old.image->name);
    layer.text = LayerText{*style, layer.image->identity()};
    layer.transform = placement;
    endEdit();
    return true;
}
