// Construction and the display synchronisation: what must be repainted after the session
// changed.
#include "canvas/widgets/CanvasView.h"

#include "tools/widgets/InlineTextEditor.h"

#include "render/LayerEffectsSurface.h"

#include "session/EditorSession.h"
#include "document/LayerOpacity.h"
#include "document/LayerOrder.h"

#include <QApplication>
#include <QHash>
#include <QMetaObject>

#include <algorithm>
#include <cmath>

#include <stdexcept>

namespace {

// Qt's fuzzy comparison of one coordinate: exact zeros compare within 1e-12.
bool fuzzy(double a, double b)
{
    if (a == 0 || b == 0)
        return qFuzzyIsNull(a - b);
    return qFuzzyCompare(a, b);
}

bool fuzzy(QPointF a, QPointF b)
{
    return fuzzy(a.x(), b.x()) && fuzzy(a.y(), b.y());
}

bool fuzzy(QSizeF a, QSizeF b)
{
    return fuzzy(a.width(), b.width()) && fuzzy(a.height(), b.height());
}

bool fuzzy(const QRectF &a, const QRectF &b)
{
    return fuzzy(a.topLeft(), b.topLeft()) && fuzzy(a.size(), b.size());
}

bool fuzzy(const std::array<QPointF, 4> &a, const std::array<QPointF, 4> &b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (!fuzzy(a[i], b[i]))
            return false;
    return true;
}

template<typename T>
bool sameOptional(const std::optional<T> &a, const std::optional<T> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || fuzzy(*a, *b);
}

// Everything of two snapshots but their layers.
bool sameHead(const CanvasView::DisplayState &a, const CanvasView::DisplayState &b)
{
    return a.previewRevision == b.previewRevision && a.pixelGrid == b.pixelGrid && a.canvasOnly == b.canvasOnly
        && sameOptional(a.distortCorners, b.distortCorners) && a.documentID == b.documentID
        && sameOptional(a.documentSize, b.documentSize) && sameOptional(a.renderBounds, b.renderBounds)
        && a.viewport == b.viewport && a.folderMasks == b.folderMasks && a.textStyle == b.textStyle
        && a.textBox == b.textBox && a.maskAloneImage == b.maskAloneImage;
}

// The snapshot entry of a listed layer.
CanvasView::DisplayState::Layer displayEntry(const EditorSession &session, const ImageLayer &layer, bool visible,
                                             double opacity)
{
    CanvasView::DisplayState::Layer entry;
    entry.id = layer.id;
    entry.transform = session.displayedTransform(layer);
    if (layer.image)
        entry.image = layer.image->identity();
    if (layer.mask && layer.mask->enabled)
        entry.mask = layer.mask->image.identity();
    entry.maskSourceID = layer.maskSourceID;
    entry.parentID = layer.parentID;
    entry.visible = visible;
    entry.opacity = opacity;
    entry.blendMode = session.displayedBlendMode(layer);
    entry.maskPlacement = session.displayedMaskPlacement(layer);
    entry.adjustment = layer.adjustment;
    entry.effects = layer.effects;
    return entry;
}

// At most this many changed layers are repainted by their bounds; more repaint everything.
constexpr int kMostChangedLayers = 16;

} // namespace

bool CanvasView::showsRecordsAsTheyAre(const EditorSession &session)
{
    return !session.transformEdit && !session.filterEdit && !session.levels && !session.hueSaturationEdit
        && !session.blendModePreview;
}

bool CanvasView::sameStanding(const ImageLayer &a, const ImageLayer &b)
{
    return a.id == b.id && a.parentID == b.parentID && a.isVisible == b.isVisible && !a.isGroup && !b.isGroup
        && a.opacity == b.opacity && a.maskSourceID == b.maskSourceID && a.image.has_value() == b.image.has_value()
        && a.adjustment.has_value() == b.adjustment.has_value();
}

// What the kept snapshot was taken from. The records are held, so the document's list shares
// them: any edit of the document replaces the record (and the storage) it changes, and a record
// or storage found the same is unchanged.
struct CanvasView::DisplayRecords
{
    LayerList layers;
    bool asTheyAre = false;                // the session showed every record as it is
    QHash<QUuid, int> indexOf;             // each layer's position in `layers`
    QHash<QUuid, size_t> entryOf;          // the snapshot entry of each listed layer
    bool anyLiveMask = false;              // an entry has a live mask
    mutable std::optional<double> margin;  // samplingMargin of these records, once asked
};

void CanvasView::keepDisplayRecords()
{
    if (!lastDisplayState || !session.document) {
        displayRecords.reset();
        return;
    }
    const LayerList &layers = session.document->layers;
    const bool asTheyAre = showsRecordsAsTheyAre(session);
    // The entries of the same records lie where they lay, whatever the session shows of them.
    if (displayRecords && displayRecords->layers.storage() == layers.storage()
        && displayRecords->entryOf.size() == qsizetype(lastDisplayState->layers.size())) {
        displayRecords->asTheyAre = asTheyAre;
        return;
    }
    auto kept = std::make_shared<DisplayRecords>();
    kept->layers = layers;
    kept->asTheyAre = asTheyAre;
    kept->indexOf.reserve(qsizetype(layers.size()));
    for (size_t i = 0; i < layers.size(); ++i)
        kept->indexOf.insert(layers[i].id, int(i)); // a repeated id lists no entries
    kept->entryOf.reserve(qsizetype(lastDisplayState->layers.size()));
    for (size_t i = 0; i < lastDisplayState->layers.size(); ++i) {
        const DisplayState::Layer &entry = lastDisplayState->layers[i];
        kept->entryOf.insert(entry.id, i);
        kept->anyLiveMask = kept->anyLiveMask || entry.maskSourceID.has_value();
    }
    displayRecords = std::move(kept);
}

std::optional<bool> CanvasView::synchronizeChangedRecords()
{
    if (!lastDisplayState || !displayRecords || !session.document || !displayRecords->asTheyAre
        || !showsRecordsAsTheyAre(session))
        return std::nullopt;
    DisplayRecords &kept = *displayRecords;
    const LayerList &layers = session.document->layers;
    std::vector<size_t> replaced;
    if (layers.storage() != kept.layers.storage()) {
        if (layers.size() != kept.layers.size())
            return std::nullopt;
        const bool few = LayerList::forEachDifferent(layers, kept.layers, [&](size_t i) {
            if (int(replaced.size()) == kMostChangedLayers || !sameStanding(kept.layers[i], layers[i]))
                return false;
            replaced.push_back(i);
            return true;
        });
        if (!few)
            return std::nullopt;
    }
    // The rest of the snapshot; the folder masks are as they were while every folder record is.
    DisplayState head = displayHead(false);
    std::swap(head.folderMasks, lastDisplayState->folderMasks);
    const bool sameRest = sameHead(head, *lastDisplayState);
    std::swap(head.folderMasks, lastDisplayState->folderMasks);
    if (!sameRest)
        return std::nullopt;

    // The entries of the replaced records, listed as they were, in the same order, as visible
    // and as opaque.
    std::vector<std::pair<size_t, DisplayState::Layer>> entries;
    for (const size_t i : replaced) {
        const ImageLayer &layer = layers[i];
        if (layer.adjustment || kept.layers[i].adjustment)
            kept.margin.reset();
        const auto found = kept.entryOf.constFind(layer.id);
        if (found == kept.entryOf.constEnd())
            continue;
        const DisplayState::Layer &old = lastDisplayState->layers[*found];
        DisplayState::Layer entry = displayEntry(session, layer, old.visible, old.opacity);
        if (!(entry == old))
            entries.emplace_back(*found, std::move(entry));
    }
    kept.layers = layers;
    if (entries.empty())
        return false;
    std::optional<QRegion> area;
    if (!kept.anyLiveMask) {
        std::vector<std::pair<const DisplayState::Layer *, const DisplayState::Layer *>> changed;
        for (const auto &[index, entry] : entries)
            changed.emplace_back(&lastDisplayState->layers[index], &entry);
        area = changedEntriesRegion(changed);
    }
    if (area)
        update(*area);
    else
        update();
    for (auto &[index, entry] : entries)
        lastDisplayState->layers[index] = std::move(entry);
    return true;
}

bool operator==(const CanvasView::DisplayState &a, const CanvasView::DisplayState &b)
{
    return sameHead(a, b) && a.layers == b.layers;
}

std::optional<QRegion> CanvasView::changedLayersRegion(const DisplayState &before, const DisplayState &after) const
{
    if (!session.document || before.layers.size() != after.layers.size() || !sameHead(before, after))
        return std::nullopt;
    std::vector<std::pair<const DisplayState::Layer *, const DisplayState::Layer *>> changed;
    for (size_t i = 0; i < after.layers.size(); ++i) {
        const DisplayState::Layer &a = before.layers[i];
        const DisplayState::Layer &b = after.layers[i];
        // A live mask reaches another layer, an adjustment everything under it: the whole view.
        if (a.maskSourceID || b.maskSourceID)
            return std::nullopt;
        if (a == b)
            continue;
        if (int(changed.size()) == kMostChangedLayers)
            return std::nullopt;
        changed.emplace_back(&a, &b);
    }
    return changedEntriesRegion(changed);
}

std::optional<QRegion> CanvasView::changedEntriesRegion(
    const std::vector<std::pair<const DisplayState::Layer *, const DisplayState::Layer *>> &changed) const
{
    if (!session.document || changed.empty() || int(changed.size()) > kMostChangedLayers)
        return std::nullopt;
    const CanvasDocument &document = *session.document;
    for (const auto &[before, after] : changed) {
        const DisplayState::Layer &a = *before;
        const DisplayState::Layer &b = *after;
        if (a.maskSourceID || b.maskSourceID || a.id != b.id || a.parentID != b.parentID || a.adjustment
            || b.adjustment || a.effects != b.effects)
            return std::nullopt;
    }
    // The kept records answer for the document when they are its records.
    const DisplayRecords *kept = displayRecords && displayRecords->layers.storage() == document.layers.storage()
        ? displayRecords.get()
        : nullptr;
    if (kept && !kept->margin)
        kept->margin = samplingMargin(document);
    const double margin = kept ? *kept->margin : samplingMargin(document);
    const QSizeF size(document.width, document.height);
    QRegion region;
    for (const auto &[before, after] : changed) {
        const DisplayState::Layer &a = *before;
        const DisplayState::Layer &b = *after;
        // Effects of the layer and of its folders spread its pixels around it.
        double reach = margin;
        if (b.effects)
            reach += LayerEffectsSurface::reachOf(b.effects->visible());
        std::optional<QUuid> parent = b.parentID;
        for (int depth = 0; parent && depth <= LayerHierarchy::maxEnclosingGroups; ++depth) {
            const int index = kept ? kept->indexOf.value(*parent, -1) : indexOf(document.layers, *parent);
            if (index < 0)
                break;
            const ImageLayer &folder = document.layers[size_t(index)];
            if (folder.effects)
                reach += LayerEffectsSurface::reachOf(folder.effects->visible());
            parent = folder.parentID;
        }
        for (const LayerTransform &placement : {a.transform, b.transform}) {
            const QRectF bounds = placement.unitToDocument().mapRect(QRectF(0, 0, 1, 1));
            if (!std::isfinite(bounds.width()) || !std::isfinite(bounds.height()) || !std::isfinite(bounds.x())
                || !std::isfinite(bounds.y()))
                return std::nullopt;
            const QRectF grown = bounds.adjusted(-reach, -reach, reach, reach);
            const QRectF view = QRectF(session.viewport.viewPoint(grown.topLeft(), size),
                                       session.viewport.viewPoint(grown.bottomRight(), size))
                                    .normalized();
            region += view.adjusted(-2, -2, 2, 2).toAlignedRect().intersected(rect());
        }
    }
    return region;
}

CanvasView::CanvasView(EditorSession &session, QWidget *parent)
    : QWidget(parent)
    , session(session)
{
    setObjectName(QStringLiteral("editorCanvas"));
    setAccessibleName(QStringLiteral("Canvas"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_MouseTracking);

    marqueeTimer.setObjectName(QStringLiteral("marqueeAutoscroll"));
    marqueeTimer.setInterval(16);
    connect(&marqueeTimer, &QTimer::timeout, this, &CanvasView::stepMarqueeAutoscroll);
    antsTimer.setObjectName(QStringLiteral("antsTimer"));
    antsTimer.setInterval(120);
    connect(&antsTimer, &QTimer::timeout, this, &CanvasView::stepAnts);
    overlay.outlineReady = [this] { update(overlay.selectionRect(rect())); };
    // A session may end before the canvas that shows it (a closing tab); from then on the canvas
    // reads nothing of it and only waits to be deleted.
    connect(&session, &QObject::destroyed, this, [this] {
        sessionGone = true;
        marqueeTimer.stop();
        antsTimer.stop();
    });
}

CanvasView::CanvasView(EditorSession *session, QWidget *parent)
    : CanvasView(*session, parent)
{
}

CanvasView::~CanvasView() = default;

std::optional<QRectF> CanvasView::renderBounds() const
{
    if (!session.document)
        return std::nullopt;
    const QRectF whole(0, 0, session.document->width, session.document->height);
    if (session.cropRect)
        return whole.united(*session.cropRect);
    return whole;
}

CanvasView::DisplayState CanvasView::displayHead(bool folderMasks) const
{
    DisplayState state;
    state.previewRevision = session.previewRevision;
    state.pixelGrid = session.showsPixelGrid;
    state.canvasOnly = session.canvasOnly;
    if (session.transformEdit)
        state.distortCorners = session.transformEdit->corners;
    const std::optional<CanvasDocument> &document = session.document;
    if (document) {
        state.documentID = document->id;
        state.documentSize = QSizeF(document->width, document->height);
    }
    state.renderBounds = renderBounds();
    state.viewport = session.viewport;
    if (session.textDraft)
        state.textStyle = session.textDraft->style;
    if (inlineEditor)
        state.textBox = inlineEditor->transform;
    const LayerHandle maskAlone = session.maskAloneLayer();
    if (maskAlone && maskAlone->mask)
        state.maskAloneImage = maskAlone->mask->image.identity();
    if (!document || !folderMasks)
        return state;
    for (const ImageLayer &layer : document->layers) {
        if (!layer.isGroup || !layer.mask)
            continue;
        DisplayState::FolderMask entry;
        entry.id = layer.id;
        if (layer.mask->enabled)
            entry.mask = layer.mask->image.identity();
        entry.transform = session.displayedTransform(layer);
        state.folderMasks.push_back(std::move(entry));
    }
    return state;
}

bool CanvasView::walkDisplayedLayers(const std::function<bool(const ImageLayer &, bool, double)> &visit) const
{
    const std::optional<CanvasDocument> &document = session.document;
    if (!document)
        return true;
    // One resolution of the hierarchy and one index of the layers serve visibility, the render
    // order and the effective opacities.
    const LayerOrder::Result order = document->hierarchy();
    QHash<QUuid, const ImageLayer *> byId;
    byId.reserve(qsizetype(document->layers.size()));
    for (const ImageLayer &layer : document->layers) {
        if (byId.contains(layer.id)) {
            // A document that repeats a layer id draws nothing (the paint pass logs it); its
            // snapshot lists no layers.
            return true;
        }
        byId.insert(layer.id, &layer);
    }
    const LayerOpacity::Lookup parentOpacity
        = [&byId](QUuid id) -> std::optional<std::pair<double, std::optional<QUuid>>> {
        const ImageLayer *layer = byId.value(id, nullptr);
        if (!layer)
            return std::nullopt;
        return std::make_pair(layer->opacity, layer->parentID);
    };
    const auto list = [&](const ImageLayer &layer, bool visible) {
        // A shape draft above a layer without pixels repaints through shownShape, not this list.
        if (!layer.image && !layer.adjustment)
            return true;
        return visit(layer, visible, LayerOpacity::effective(layer.opacity, layer.parentID, parentOpacity));
    };
    // With a live mask anywhere, hidden layers matter too (a hidden source still masks).
    const bool anyLiveMask = std::any_of(document->layers.begin(), document->layers.end(),
                                         [](const ImageLayer &layer) { return layer.maskSourceID.has_value(); });
    if (anyLiveMask) {
        for (const ImageLayer &layer : document->layers)
            if (!list(layer, order.visibleIDs.contains(layer.id)))
                return false;
    } else {
        for (const QUuid &id : order.renderIDs)
            if (const ImageLayer *layer = byId.value(id, nullptr); layer && !list(*layer, true))
                return false;
    }
    return true;
}

CanvasView::DisplayState CanvasView::displayState() const
{
    DisplayState state = displayHead();
    if (session.document)
        state.layers.reserve(session.document->layers.size()); // at most one entry per layer
    walkDisplayedLayers([&](const ImageLayer &layer, bool visible, double opacity) {
        state.layers.push_back(displayEntry(session, layer, visible, opacity));
        return true;
    });
    return state;
}

bool CanvasView::displayUnchanged(DisplayState &previous) const
{
    // The layers are compared where they lie, without building their entries; field for field
    // what displayState would list.
    size_t next = 0;
    const bool same = walkDisplayedLayers([&](const ImageLayer &layer, bool visible, double opacity) {
        if (next >= previous.layers.size())
            return false;
        const DisplayState::Layer &entry = previous.layers[next++];
        const bool sameImage = layer.image ? entry.image && *entry.image == layer.image->identity() : !entry.image;
        const bool sameMask = layer.mask && layer.mask->enabled
            ? entry.mask && *entry.mask == layer.mask->image.identity()
            : !entry.mask;
        return entry.id == layer.id && entry.visible == visible && entry.opacity == opacity && sameImage
            && sameMask && entry.maskSourceID == layer.maskSourceID
            && entry.parentID == layer.parentID && entry.blendMode == session.displayedBlendMode(layer)
            && entry.transform == session.displayedTransform(layer)
            && entry.maskPlacement == session.displayedMaskPlacement(layer) && entry.adjustment == layer.adjustment
            && entry.effects == layer.effects;
    });
    if (!same || next != previous.layers.size())
        return false;
    const DisplayState head = displayHead();
    std::vector<DisplayState::Layer> layers = std::move(previous.layers);
    previous.layers.clear();
    const bool equal = head == previous;
    previous.layers = std::move(layers);
    return equal;
}

bool CanvasView::synchronizeDisplay()
{
    handOnStrokeSurface();
    synchronizeInlineText();
    if (session.tool != NavigationTool::type && textBoxDraft)
        endTextGesture();
    bool pictureChanged = false;
    // A few layer records replaced (or none) are found from the kept records; otherwise most calls
    // change nothing, and those compare the session with the kept snapshot in place.
    if (const std::optional<bool> changedRecords = synchronizeChangedRecords()) {
        pictureChanged = *changedRecords;
    } else if (!lastDisplayState || !displayUnchanged(*lastDisplayState)) {
        DisplayState current = displayState();
        if (!lastDisplayState || !(*lastDisplayState == current)) {
            // Whether only the preview revision moved, asked in place: a copy of the snapshot
            // costs one entry per layer.
            bool onlyPreview = false;
            if (lastDisplayState && current.previewRevision != lastDisplayState->previewRevision) {
                const auto revision = current.previewRevision;
                current.previewRevision = lastDisplayState->previewRevision;
                onlyPreview = current == *lastDisplayState;
                current.previewRevision = revision;
            }
            const std::optional<QRect> dirty = strokeDirtyRect();
            // A few layers changed on their own (a nudge, an opacity step): only where they were
            // and are now.
            const std::optional<QRegion> changedArea
                = lastDisplayState && !onlyPreview ? changedLayersRegion(*lastDisplayState, current) : std::nullopt;
            if (onlyPreview && dirty)
                update(*dirty);
            else if (changedArea)
                update(*changedArea);
            else
                update();
            lastDisplayState = std::move(current);
            pictureChanged = true;
        }
        keepDisplayRecords();
    } else {
        keepDisplayRecords();
    }

    // Overlay: the union of the area it covered and the area it covers now.
    const std::optional<TransformOverlayGeometry> frame = overlay.geometry();
    const QRect drawn = overlay.drawnRect(rect(), frame);
    const std::optional<QRectF> cropFrame = overlay.cropViewRect();
    const std::vector<double> &snapXs = session.snapGuides.x;
    const std::vector<double> &snapYs = session.snapGuides.y;
    const bool busy = session.isProjectBusy || session.isImporting;
    const int toolNumber = int(session.tool);
    if (drawn != lastDrawnRect || frame != lastFrame || cropFrame != lastCropViewRect || snapXs != lastSnapXs
        || snapYs != lastSnapYs) {
        // The crop shade covers the whole view outside the frame: it comes and goes everywhere.
        if (cropFrame.has_value() != lastCropViewRect.has_value())
            update();
        else // the two areas, each painted on its own when apart
            update(QRegion(drawn).united(lastDrawnRect));
        lastDrawnRect = drawn;
        lastFrame = frame;
        lastCropViewRect = cropFrame;
        lastSnapXs = snapXs;
        lastSnapYs = snapYs;
        updateCursor();
    } else if (lastCursorTool != toolNumber || lastCursorBusy != busy) {
        updateCursor();
    }

    GridState grid;
    grid.showsGrid = session.showsGrid;
    grid.showsGuides = session.showsGuides;
    grid.guides = session.displayedGuides();
    grid.layoutGrid = session.layoutGrid;
    grid.appearance = session.gridAppearance;
    if (!lastGridState || !(*lastGridState == grid)) {
        update();
        lastGridState = std::move(grid);
    }
    synchronizeSelectionDisplay();
    if (std::optional<ShownShape> shape = shownShape(); shape != lastShape) {
        update();
        lastShape = std::move(shape);
    }

    syncPicking();
    lastCursorTool = toolNumber;
    lastCursorBusy = busy;
    updateBrushCursor();
    updateAntsTimer();
    return pictureChanged;
}

void CanvasView::consumeFocusRequest(int number)
{
    if (number == focusRequest)
        return;
    focusRequest = number;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!QApplication::activeModalWidget())
                setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}


std::optional<QRect> CanvasView::strokeRepaintRect(const QRectF &documentArea, const ImageLayer &layer) const
{
    if (!session.document)
        return std::nullopt;
    // A change of the layer's pixels changes its effects (document values) this far around it,
    // inner ones included.
    double reach = samplingMargin(*session.document);
    if (layer.effects) {
        const LayerEffects shown = layer.effects->visible();
        if (shown.stroke || shown.shadow || shown.colorOverlay || shown.innerShadow || shown.outerGlow
            || shown.innerGlow)
            reach += LayerEffectsSurface::reachOf(shown);
    }
    const QRectF grown = documentArea.adjusted(-reach, -reach, reach, reach);
    const QSizeF size(session.document->width, session.document->height);
    const QRectF view(session.viewport.viewPoint(grown.topLeft(), size),
                      session.viewport.viewPoint(grown.bottomRight(), size));
    return view.adjusted(-2, -2, 2, 2).toAlignedRect();
}
