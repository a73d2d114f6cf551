// Layer masks: the edit target, adding, enabling, linking, deleting and copying masks, and the
// view of a mask alone.
#include "session/EditorSession.h"

#include "raster/Logging.h"
#include "raster/DocumentLimits.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"

#include <cmath>
#include <stdexcept>

namespace {

// Runs the commands on layer masks, each changing the document in one history step between
// beginEdit and endEdit. Adding, enabling and deleting work on the active layer and are gated by
// canEditMask; linking and copying take layer ids and first settle pending edits through
// settledAtOnce, which may run the same call again later. Work that can throw is done before the
// history step opens, so a failure leaves only a message. isMaskSelected says whether the mask or
// the layer is the target, and viewsMaskAlone counts only while the mask is the target.
const QString maskSizeMessage =
    QStringLiteral("A mask can be made only for a layer of 1 pixel to 200 megapixels.");

// Every layer with the id, for writing: the document holds one, but a damaged stack may repeat
// it.
template<typename Change>
void forEachWithID(LayerList &layers, const std::optional<QUuid> &id, Change &&change)
{
    for (size_t i = 0; i < layers.size(); ++i) {
        // An empty id equals no layer's id, so nothing is changed then. A writable layer is asked
        // for only on a match.
        if (layers[i].id == id)
            change(layers.edit(i));
    }
}

} // namespace

std::optional<DocumentSelection> EditorSession::selection() const
{
    return document ? document->selection : std::nullopt;
}

// Callers fetch activeLayer() first but look into it only after this test, which rules out a null
// handle. Keep that order in their conditions.
bool EditorSession::canEditMask() const
{
    return canEditLayers() && selectedLayerIDs.size() == 1 && activeLayer() != nullptr;
}

void EditorSession::selectLayerTarget(QUuid id, bool mask)
{
    dropEffectSelection();
    if (isProjectBusy || isImporting || brushStroke)
        return;
    // What is in progress lands on the layer or mask it was made on before the target changes.
    const bool changes = id != activeLayerID || mask != isMaskSelected;
    // Choosing the present target again skips settling, so a pending edit stays open. When
    // settling has to wait, the whole call is repeated later with all its checks.
    if (changes && !settledAtOnce([this, id, mask] { selectLayerTarget(id, mask); }))
        return;
    selectLayer(id);
    // Read again after the selection. Asking for the mask of a layer that has none makes the layer
    // itself the target.
    const LayerHandle active = activeLayer();
    setIsMaskSelected(mask && active && active->mask);
    Q_EMIT changed();
}

void EditorSession::addLayerMask(bool reveal)
{
    const LayerHandle active = activeLayer();
    if (!canEditMask() || active->mask)
        return;
    std::optional<LayerMask> mask;
    try {
        mask = LayerMask::solid(reveal);
    } catch (const std::runtime_error &error) {
        qCWarning(lcApp).noquote() << "cannot make a mask:" << QString::fromUtf8(error.what());
        setBrushError(QString::fromUtf8(error.what()));
        return;
    }
    finishOpacityEdit();
    beginEdit(reveal ? QStringLiteral("Add Reveal-All Mask") : QStringLiteral("Add Hide-All Mask"));
    forEachWithID(document->layers, activeLayerID, [&](ImageLayer &layer) { layer.mask = mask; });
    setIsMaskSelected(true);
    endEdit();
}

void EditorSession::addMask(bool reveal)
{
    // Without a selection there is nothing to shape the mask, so a uniform one is made.
    const std::optional<DocumentSelection> current = selection();
    if (!current) {
        addLayerMask(reveal);
        return;
    }
    const LayerHandle active = activeLayer();
    if (!canEditMask() || active->mask)
        return;
    const int index = indexOf(document->layers, activeLayerID);

    // The layer's pixel frame: its raster, or its box rounded for a layer without one.
    const auto rounded = [](double side) {
        // The same rounding as in the distort preview: a side of 299.5 becomes 300, while 0.4 or a
        // non-finite side becomes 0 and is refused below.
        return std::isfinite(side) && side >= 0.5 && side < 1e9 ? int(std::lround(side)) : 0;
    };
    const QSize frame = active->image
        ? active->image->size()
        : QSize(rounded(active->transform.width), rounded(active->transform.height));
    // Widened before multiplying, since 50000 by 50000 is 2,500,000,000 and would overflow a
    // 32-bit int.
    if (frame.width() < 1 || frame.height() < 1
        || qint64(frame.width()) * frame.height() > DocumentLimits::maxSurfacePixels) {
        qCWarning(lcApp).noquote() << "cannot make a mask from the selection:" << maskSizeMessage;
        setBrushError(maskSizeMessage);
        return;
    }

    std::optional<LayerMask> mask;
    try {
        // The selection lies in document coordinates and the mask in the layer's pixels; this
        // mapping lets coverage be worked out per layer pixel, whatever the layer's placement.
        const QTransform toDocument = BrushRaster::pixelToDocument(active->transform, frame.width(), frame.height());
        const SelectionClip clip = current->clip(QSizeF(document->width, document->height));
        QImage coverage = PixelAdjust::coverage(clip, frame.width(), frame.height(), toDocument);
        // A null image is turned into an exception so that it ends in the same message path as the
        // other failures.
        if (coverage.isNull())
            throw std::runtime_error("There is not enough memory to make the mask.");
        // Coverage as it stands reveals the selected area; inverted, it hides that area and
        // reveals the rest.
        if (!reveal)
            coverage.invertPixels();
        // Enabled, linked and without placement: the coverage was made for the layer's own frame,
        // so the mask shares its box.
        mask = LayerMask(LayerMask::assetFrom(coverage), true, std::nullopt, true);
    } catch (const std::runtime_error &error) {
        const QString message = QString::fromUtf8(error.what());
        qCWarning(lcApp).noquote() << "cannot make a mask from the selection:" << message;
        setBrushError(message);
        return;
    }

    finishOpacityEdit();
    beginEdit(reveal ? QStringLiteral("Reveal Selection") : QStringLiteral("Hide Selection"));
    document->layers.edit(size_t(index)).mask = std::move(mask);
    // The selection is used up within the same edit that adds the mask.
    document->selection.reset();
    setIsMaskSelected(true);
    endEdit();
}

void EditorSession::toggleLayerMask()
{
    const LayerHandle active = activeLayer();
    if (!canEditMask() || !active->mask)
        return;
    // Read once before the edit, so that layers repeating the id all end in the same state instead
    // of each flipping its own.
    const bool enabled = active->mask->enabled;
    finishOpacityEdit();
    beginEdit(enabled ? QStringLiteral("Disable Layer Mask") : QStringLiteral("Enable Layer Mask"));
    forEachWithID(document->layers, activeLayerID, [&](ImageLayer &layer) {
        // A layer repeating the id need not have a mask, although the active one does.
        if (layer.mask)
            layer.mask->enabled = !enabled;
    });
    endEdit();
}

void EditorSession::deleteLayerMask()
{
    const LayerHandle active = activeLayer();
    if (!canEditMask() || !active->mask)
        return;
    finishOpacityEdit();
    beginEdit(QStringLiteral("Delete Layer Mask"));
    forEachWithID(document->layers, activeLayerID, [](ImageLayer &layer) { layer.mask.reset(); });
    // The mask that was the target is gone, so the layer becomes the target again.
    setIsMaskSelected(false);
    endEdit();
}

void EditorSession::toggleMaskLink(QUuid id)
{
    // Comes before any lookup: a repeated call may run after the layers have changed, so index and
    // link state are read afresh.
    if (!settledAtOnce([this, id] { toggleMaskLink(id); }))
        return;
    if (!canEditLayers())
        return;
    const int index = indexOf(document->layers, id);
    if (index < 0 || !document->layers[size_t(index)].mask)
        return;
    const bool linked = document->layers[size_t(index)].mask->linked;
    beginEdit(linked ? QStringLiteral("Unlink Layer Mask") : QStringLiteral("Link Layer Mask"));
    // Only the link changes; the mask's placement is left as it is.
    document->layers.edit(size_t(index)).mask->linked = !linked;
    endEdit();
}

bool EditorSession::canCopyMask(QUuid from, QUuid to) const
{
    if (!canEditLayers() || from == to)
        return false;
    const int source = indexOf(document->layers, from);
    const int target = indexOf(document->layers, to);
    // The target may already have a mask, which copyMask then replaces, but it must not be a
    // group. Both indexes are tested before the cast to size_t, where -1 would become a huge
    // number.
    return source >= 0 && document->layers[size_t(source)].mask && target >= 0
        && !document->layers[size_t(target)].isGroup;
}

void EditorSession::copyMask(QUuid from, QUuid to)
{
    if (!settledAtOnce([this, from, to] { copyMask(from, to); }))
        return;
    if (!canCopyMask(from, to))
        return;
    const ImageLayer &source = document->layers[size_t(indexOf(document->layers, from))];
    // Taken before the edit opens; the reference to the source layer is not used once layers are
    // being written.
    LayerMask copy = *source.mask;
    // Pins the copy to where the source's mask lies. A source mask sharing a box of 100 by 80
    // would, with an empty placement, take on the target's box instead.
    copy.placement = source.maskTransform();
    const int target = indexOf(document->layers, to);
    const bool replaces = document->layers[size_t(target)].mask.has_value();

    beginEdit(replaces ? QStringLiteral("Replace Layer Mask") : QStringLiteral("Copy Layer Mask"));
    document->layers.edit(size_t(target)).mask = std::move(copy);
    selectLayer(to);
    setIsMaskSelected(true);
    endEdit();
}

LayerHandle EditorSession::maskAloneLayer() const
{
    // viewsMaskAlone can stay set after the target returns to the layer, so the flag alone does
    // not decide.
    if (!viewsMaskAlone || !isMaskSelected)
        return nullptr;
    LayerHandle active = activeLayer();
    if (!active || !active->mask)
        return nullptr;
    return active;
}

void EditorSession::toggleMaskAlone(QUuid id)
{
    const LayerHandle shown = maskAloneLayer();
    // Worked out before the selection changes. With A shown alone, toggling A gives false, and
    // toggling B gives true and moves the view to B.
    const bool on = !(shown && shown->id == id);
    selectLayerTarget(id, true);
    // The selection may have been refused or put off, or the layer may have no mask; the flag is
    // then left alone.
    if (activeLayerID == id && isMaskSelected) {
        viewsMaskAlone = on;
        Q_EMIT changed();
    }
}
