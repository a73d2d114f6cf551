/*
 * Builds and drives one row of the layer list: it shows a layer handed to it and turns mouse and
 * keyboard input into calls on the list or the session. The constructor makes the child widgets
 * once. After that refresh compares a snapshot of the inputs with the last one and runs configure
 * only on a difference, and configure ends in relayout, which places the children by hand.
 * Selection and edit target go a separate way, through updateTarget and paintEvent, which read the
 * session directly. Presses pass to the list or arm a drag, and renaming runs from beginRenaming
 * to endRenaming, with eventFilter watching the editor in between.
 */
#include "panels/widgets/LayerCell.h"

#include "session/EditorSession.h"
#include "document/AdjustmentKind.h"
#include "panels/GuardedCall.h"
#include "panels/LayerIcons.h"
#include "panels/widgets/EyeSwipeButton.h"
#include "panels/widgets/LayerColumn.h"
#include "panels/widgets/LayerEffectRow.h"
#include "panels/widgets/LayerThumbnailButton.h"
#include "panels/widgets/NativeLayerList.h"
#include "render/CanvasThumbnail.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace {

// Put before the name of a clipped layer by displayedName; the stored name never contains it.
constexpr QChar clippedArrow(0x21B3);
constexpr QChar diagonal(0x2571);

// A weight of zero or less keeps the weight of the base font.
QFont pixelFont(const QFont &base, int pixelSize, int weight = -1)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    if (weight > 0)
        font.setWeight(QFont::Weight(weight));
    return font;
}

// A NaN or infinite size reads "0", since rounding such a value to an integer has no defined
// result.
QString roundedPixels(double value)
{
    return std::isfinite(value) ? QString::number(qRound64(value)) : QStringLiteral("0");
}

} // namespace

// A layer placed 150 × 100 from an image 400 wide gives 37.5 percent and reads "150 × 100 px ·
// 37.5%". The scale is taken from the width alone. Without an image, or with one of zero width,
// only the size is returned, which also avoids dividing by zero.
QString sizeLabel(const ImageLayer &layer)
{
    QString text = QStringLiteral("%1 × %2 px")
                       .arg(roundedPixels(layer.transform.width), roundedPixels(layer.transform.height));
    if (!layer.image || layer.image->size().width() <= 0)
        return text;
    const double percent = layer.transform.width / layer.image->size().width() * 100;
    // Anything closer to 100 than 0.05 counts as unscaled: 100.04 adds nothing, while 100.06
    // rounds to 100.1 and is shown.
    if (!std::isfinite(percent) || std::abs(percent - 100) < 0.05)
        return text;
    // One decimal, ties to even (the default rounding mode).
    const double rounded = std::nearbyint(percent * 10) / 10;
    // A whole percentage drops its decimal, so 50 reads "50%" rather than "50.0%"; 33.33 becomes
    // 33.3 and keeps it.
    const bool whole = rounded == std::floor(rounded);
    return text + QStringLiteral(" · ") + QLocale().toString(rounded, 'f', whole ? 0 : 1)
        + QLatin1Char('%');
}

// The cell is a child of the list's column widget and parent of everything made here, so Qt
// deletes the children with it. The click handlers read layerID when they run, not when they are
// connected, because configure can give the cell another layer.
LayerCell::LayerCell(NativeLayerList &list)
    : QWidget(list.columnWidget())
    , list(list)
{
    eyeButton = new EyeSwipeButton(list, this);
    eyeButton->setObjectName(QStringLiteral("layerEye"));

    disclosureButton = new QToolButton(this);
    disclosureButton->setObjectName(QStringLiteral("layerDisclosure"));
    disclosureButton->setAutoRaise(true);
    disclosureButton->setFixedSize(16, 24);
    disclosureButton->setAccessibleName(QStringLiteral("Expand or collapse folder"));
    connect(disclosureButton, &QToolButton::clicked, this, [this] {
        guardedCall("expanding or collapsing a folder", [this] { session().toggleGroupExpansion(layerID); });
    });

    imageThumbnail = new LayerThumbnailButton(list, false, this);
    imageThumbnail->setObjectName(QStringLiteral("layerThumbnail"));
    maskThumbnail = new LayerThumbnailButton(list, true, this);
    maskThumbnail->setObjectName(QStringLiteral("maskThumbnail"));
    maskThumbnail->setToolTip(QStringLiteral(
        "Select layer mask; Alt-click to view it alone; Shift-click to enable/disable; Ctrl-click to "
        "select its black areas (Ctrl-Shift adds, Ctrl-Alt subtracts)"));

    maskLinkButton = new QToolButton(this);
    maskLinkButton->setObjectName(QStringLiteral("maskLink"));
    maskLinkButton->setAutoRaise(true);
    maskLinkButton->setFixedSize(9, 20);
    connect(maskLinkButton, &QToolButton::clicked, this, [this] {
        guardedCall("linking a mask", [this] { session().toggleMaskLink(layerID); });
    });

    maskDisabledMark = new QLabel(QString(diagonal), this);
    maskDisabledMark->setObjectName(QStringLiteral("maskDisabledMark"));
    maskDisabledMark->setFont(pixelFont(maskDisabledMark->font(), 32, 500));
    maskDisabledMark->setForegroundRole(QPalette::BrightText);
    // The mark lies over the mask thumbnail, so presses must pass through it to the button below.
    maskDisabledMark->setAttribute(Qt::WA_TransparentForMouseEvents);

    nameLabel = new QLabel(this);
    nameLabel->setObjectName(QStringLiteral("layerName"));
    nameLabel->setFont(pixelFont(nameLabel->font(), 13));
    // Layer names are user text; plain format shows markup characters in them literally instead of
    // rendering them.
    nameLabel->setTextFormat(Qt::PlainText);

    dimensionsLabel = new QLabel(this);
    dimensionsLabel->setObjectName(QStringLiteral("layerDimensions"));
    dimensionsLabel->setFont(pixelFont(dimensionsLabel->font(), 10));
    dimensionsLabel->setForegroundRole(QPalette::PlaceholderText);
    dimensionsLabel->setTextFormat(Qt::PlainText);

    nameEditor = new QLineEdit(this);
    nameEditor->setObjectName(QStringLiteral("layerNameEditor"));
    nameEditor->setFont(nameLabel->font());
    nameEditor->setFrame(false);
    nameEditor->hide();
    // Routes the editor's key presses and focus loss to eventFilter, which ends the rename.
    nameEditor->installEventFilter(this);

    setObjectName(QStringLiteral("layerCell"));
    setFixedHeight(LayerRowGeometry::rowHeight);
    // The effect fades the cell together with all its children; configure changes only its
    // opacity.
    opacityEffect = new QGraphicsOpacityEffect(this);
    opacityEffect->setOpacity(1.0);
    setGraphicsEffect(opacityEffect);
    setMouseTracking(true);
    for (QWidget *child : findChildren<QWidget *>())
        child->setMouseTracking(true);
}

LayerCell::~LayerCell() = default;

EditorSession &LayerCell::session() const
{
    return list.editorSession();
}

QString LayerCell::displayedName(const ImageLayer &layer) const
{
    return layer.maskSourceID ? QString(clippedArrow) + QLatin1Char(' ') + layer.name : layer.name;
}

// Collects the layer and the session state that configure draws from, without touching a widget. A
// new input to configure has to be recorded here as well, or refresh would see no difference and
// keep the old look.
LayerCell::Shown LayerCell::shownFor(const ImageLayer &layer, bool editable, int depth,
                                     bool effectivelyVisible) const
{
    const EditorSession &s = session();
    Shown next{layer, false, 0, true, false, QSizeF(), true, std::nullopt, QColor(), QColor(), 1};
    next.editable = editable;
    next.depth = depth;
    next.effectivelyVisible = effectivelyVisible;
    next.collapsed = s.collapsedGroupIDs.contains(layer.id);
    // Without a document a 1 × 1 size stands in, so the thumbnail proportions never come from an
    // empty size. configure uses the same fallback.
    next.documentSize = s.document ? QSizeF(s.document->width, s.document->height) : QSizeF(1, 1);
    next.thumbnailsEnabled = !s.showsBusyIndicator && !s.isImporting;
    // The source's name belongs to another layer, so renaming the source leaves this layer
    // unchanged. Recording the name here is what makes the clipped row differ and update.
    if (layer.maskSourceID && s.document) {
        const int source = indexOf(s.document->layers, layer.maskSourceID);
        next.sourceName = source >= 0 ? s.document->layers[size_t(source)].name
                                      : QStringLiteral("Missing source");
    }
    next.iconColor = palette().color(QPalette::Current, QPalette::WindowText);
    next.secondaryColor = palette().color(QPalette::Current, QPalette::PlaceholderText);
    // Icons are drawn for a particular pixel ratio, so a change of ratio must count as a
    // difference.
    next.devicePixelRatio = devicePixelRatioF();
    return next;
}

bool LayerCell::refresh(const ImageLayer &layer, bool editable, int depth, bool effectivelyVisible)
{
    Shown next = shownFor(layer, editable, depth, effectivelyVisible);
    if (shown && *shown == next)
        return false;
    configure(layer, editable, depth, effectivelyVisible);
    // Recorded only after configure returns: if it throws, the old snapshot stays and does not
    // claim that the new state is on screen.
    shown = std::move(next);
    return true;
}

// Dropping the snapshot alone would rerun configure but could leave the old pictures in place, so
// the two thumbnail keys go too.
void LayerCell::invalidate()
{
    shown.reset();
    imageThumbnailKey.reset();
    maskThumbnailKey.reset();
}

// Can run again and again on one cell, for the same layer or another, so every property that
// depends on the layer is set in both directions, and leftovers such as tooltips are cleared.
// Called directly, it does not update the snapshot that refresh compares with.
void LayerCell::configure(const ImageLayer &layer, bool editable, int depth, bool effectivelyVisible)
{
    const EditorSession &s = session();
    const QColor iconColor = palette().color(QPalette::Current, QPalette::WindowText);
    const QColor secondaryColor = palette().color(QPalette::Current, QPalette::PlaceholderText);
    const double ratio = devicePixelRatioF();
    // Must be read before layerID is overwritten further down. Two layers without an image can
    // have equal thumbnail keys and still need different pictures, so a matching key counts only
    // for the same layer.
    const bool sameLayer = layerID == layer.id;

    // Nesting stops moving the row after eight levels, and clipping adds one more step: a clipped
    // layer at depth 2 gets 72 pixels, one at depth 10 gets 8 × 24 + 24 = 216.
    indent = std::min(depth, 8) * 24 + (layer.maskSourceID ? 24 : 0);

    isGroup = layer.isGroup;
    disclosureButton->setVisible(isGroup);
    disclosureButton->setEnabled(editable);
    if (isGroup) {
        const bool collapsed = s.collapsedGroupIDs.contains(layer.id);
        disclosureButton->setIcon(QIcon(LayerIcons::pixmap(
            collapsed ? LayerIcon::collapsed : LayerIcon::expanded, 12, iconColor, ratio)));
    }

    const QSizeF documentSize = s.document ? QSizeF(s.document->width, s.document->height) : QSizeF(1, 1);
    isText = layer.liveText().has_value();
    hasAdjustment = layer.adjustment.has_value();
    adjustmentEditable = hasAdjustment && isEditable(layer.adjustment->kind);

    // Folders, text and adjustments show an icon in a full square; pixel layers follow the
    // document's proportions.
    imageThumbnailSize = isGroup || isText || hasAdjustment ? QSize(36, 36)
                                                            : CanvasThumbnail::fittedSize(documentSize, 36);
    const ThumbnailKey imageKey{layer.image ? std::optional(layer.image->identity()) : std::nullopt,
                                layer.transform, documentSize, iconColor, isText};
    // Drawing is skipped when the same layer still has an equal key, so a change of name or
    // visibility does not render the thumbnail again.
    if (!(sameLayer && imageThumbnailKey && *imageThumbnailKey == imageKey)) {
        QPixmap picture;
        // The order decides which picture wins if a layer matches more than one test: adjustment,
        // then folder, then text, then pixels.
        if (hasAdjustment)
            picture = LayerIcons::adjustmentThumbnail(layer.adjustment->kind, iconColor, ratio);
        else if (isGroup)
            picture = LayerIcons::pixmap(LayerIcon::folder, 28.8, iconColor, ratio);
        else if (isText)
            picture = LayerIcons::pixmap(LayerIcon::text, 36, iconColor, ratio);
        else
            picture = CanvasThumbnail::layer(layer.image ? layer.image->thumbnail : QImage(), layer.transform,
                                             documentSize, 36);
        imageThumbnail->setIcon(QIcon(picture));
        imageThumbnailKey = imageKey;
    }

    maskThumbnailSize = CanvasThumbnail::fittedSize(documentSize, 30);
    const ThumbnailKey maskKey{layer.mask ? std::optional(layer.mask->image.identity()) : std::nullopt,
                               layer.maskTransform(), documentSize, iconColor, false};
    if (!(sameLayer && maskThumbnailKey && *maskThumbnailKey == maskKey)) {
        // Stays null for a layer without a mask, which clears the icon left by a masked layer
        // shown before.
        QPixmap picture;
        if (layer.mask) {
            // The mask's own small copy: enough for 30 pixels and never a whole-raster flatten.
            const ImportedImage &raster = layer.mask->image;
            const QImage source = raster.thumbnail.isNull() ? raster.image() : raster.thumbnail;
            picture = CanvasThumbnail::mask(source, layer.maskTransform(), documentSize, 30);
        }
        maskThumbnail->setIcon(QIcon(picture));
        maskThumbnailKey = maskKey;
    }

    // From here on clicks act on the new layer; the child buttons are told the ID too, so all of
    // them must be updated together.
    layerID = layer.id;
    imageThumbnail->setLayerID(layerID);
    maskThumbnail->setLayerID(layerID);
    eyeButton->setLayerID(layerID);

    showsMask = layer.mask.has_value();
    maskThumbnail->setVisible(showsMask);
    maskDisabledMark->setVisible(showsMask && !layer.mask->enabled);

    const bool thumbnailsEnabled = !s.showsBusyIndicator && !s.isImporting;
    imageThumbnail->setEnabled(thumbnailsEnabled);
    maskThumbnail->setEnabled(thumbnailsEnabled);
    maskLinkButton->setEnabled(thumbnailsEnabled);

    // Masks of folders and adjustments get no link button. relayout also reads this flag to shift
    // the mask and the text.
    showsMaskLink = showsMask && !hasAdjustment && !isGroup;
    maskLinkButton->setVisible(showsMaskLink);
    const bool linked = !layer.mask || layer.mask->linked;
    // An unlinked mask gets an empty icon but the button stays visible, so a click on the blank
    // spot can link it again.
    maskLinkButton->setIcon(linked ? QIcon(LayerIcons::pixmap(LayerIcon::link, 9, secondaryColor, ratio))
                                   : QIcon(QPixmap()));
    if (linked) {
        maskLinkButton->setToolTip(QStringLiteral("Unlink layer and mask to move or transform them separately"));
        maskLinkButton->setAccessibleName(QStringLiteral("Unlink mask: ") + layer.name);
    } else {
        maskLinkButton->setToolTip(QStringLiteral("Link layer and mask so they move together"));
        maskLinkButton->setAccessibleName(QStringLiteral("Link mask: ") + layer.name);
    }

    imageThumbnail->setToolTip(isText ? QStringLiteral("Editable text layer") : QStringLiteral("Select image pixels"));
    imageThumbnail->setAccessibleName((isText ? QStringLiteral("Select text: ") : QStringLiteral("Select image: "))
                                      + layer.name);
    maskThumbnail->setAccessibleName(QStringLiteral("Select mask: ") + layer.name);

    layerName = layer.name;
    // During a rename the hidden label is left alone; endRenaming rewrites it from the document.
    if (!renaming)
        nameLabel->setText(displayedName(layer));

    if (isText)
        dimensionsLabel->setText(QStringLiteral("Text · Double-click to edit"));
    else if (hasAdjustment)
        dimensionsLabel->setText(QStringLiteral("Adjustment · Double-click to edit"));
    else if (isGroup)
        dimensionsLabel->setText(QStringLiteral("Folder"));
    else
        dimensionsLabel->setText(sizeLabel(layer));
    dimensionsLabel->setToolTip(QString());
    // Runs after the kind line above and replaces it, so a clipped layer names its source whatever
    // its kind.
    if (layer.maskSourceID && s.document) {
        const int source = indexOf(s.document->layers, layer.maskSourceID);
        const QString sourceName = source >= 0 ? s.document->layers[size_t(source)].name
                                               : QStringLiteral("Missing source");
        dimensionsLabel->setText(QStringLiteral("Clipped to %1").arg(sourceName));
        dimensionsLabel->setToolTip(
            QStringLiteral("Clipping mask based on %1. Option-click the bottom of its row to release.").arg(sourceName));
    }

    // The eye shows the layer's own visibility, while the fading below also counts its folders: a
    // visible layer in a hidden folder has an open eye on a dimmed row.
    eyeButton->setIcon(QIcon(LayerIcons::pixmap(layer.isVisible ? LayerIcon::visible : LayerIcon::hidden, 16,
                                                iconColor, ratio)));
    eyeButton->setAccessibleName((layer.isVisible ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + layer.name);
    eyeButton->setEnabled(editable);

    opacityEffect->setOpacity(effectivelyVisible ? 1.0 : 0.35);

    // One effect row per effect, rebuilt only when the kinds change.
    const std::vector<LayerEffectKind> kinds = layer.effects ? layer.effects->kinds() : std::vector<LayerEffectKind>{};
    // The form with both end iterators also returns false when the lengths differ, so added or
    // removed effects are caught.
    const bool sameKinds = std::equal(kinds.begin(), kinds.end(), effectRows.begin(), effectRows.end(),
                                      [](LayerEffectKind kind, const LayerEffectRow *row) {
                                          return row->effectKind() == kind;
                                      });
    // All rows are built together for one layer, so checking the first is enough. The ID matters
    // because two layers can have the same kinds of effect.
    const bool rowsOfThisLayer = effectRows.empty() || effectRows.front()->layerIdentifier() == layer.id;
    if (!sameKinds || !rowsOfThisLayer) {
        for (LayerEffectRow *row : effectRows) {
            row->hide();
            // Deletion waits for the event loop, in case a row is still handling an event; hiding
            // it first takes it off the screen at once.
            row->deleteLater();
        }
        effectRows.clear();
        for (const LayerEffectKind kind : kinds) {
            auto *row = new LayerEffectRow(list, layer.id, kind, this);
            effectRows.push_back(row);
            // A child created after its parent is already visible stays hidden until it is shown
            // explicitly.
            row->show();
        }
    }
    setFixedHeight(LayerRowGeometry::rowHeight + LayerEffectRow::height * int(kinds.size()));
    const bool canEdit = editable && s.canEditLayers();
    for (LayerEffectRow *row : effectRows)
        row->configure(layer.effects->isEnabled(row->effectKind()), canEdit, indent);

    // Needed even though a new height leads to a resize event: the indent, mask or thumbnail size
    // may have changed with the height unchanged.
    relayout();
}

// Places the children from left to right using the flags and sizes set by configure. With an
// indent of 24 and a linked mask, x0 is 115, the link button sits at 104, the mask slot covers 115
// to 145 and the text starts at 150. Without a mask x0 is 107 and the text starts at 112.
void LayerCell::relayout()
{
    const int x0 = indent + (showsMaskLink ? 91 : 83);
    eyeButton->move(8, 10);
    disclosureButton->move(indent + 28, 14);

    imageThumbnail->setFixedSize(imageThumbnailSize);
    // Centred in a 36 pixel slot around y = 26: a 36 × 20 thumbnail goes to y = 16, a 24 × 36 one
    // is moved 6 pixels right.
    imageThumbnail->move(indent + 42 + (36 - imageThumbnailSize.width()) / 2, 26 - imageThumbnailSize.height() / 2);

    maskLinkButton->move(x0 - 11, 16);

    const int slot = showsMask ? 30 : 0;
    maskThumbnail->setFixedSize(maskThumbnailSize);
    maskThumbnail->move(x0 + (slot - maskThumbnailSize.width()) / 2, 26 - maskThumbnailSize.height() / 2);

    // Its size must be settled and the mask thumbnail placed before the mark can be centred on it.
    maskDisabledMark->adjustSize();
    const QPoint centre = maskThumbnail->geometry().center();
    maskDisabledMark->move(centre.x() - maskDisabledMark->width() / 2, centre.y() - maskDisabledMark->height() / 2);

    const int x = x0 + slot + 5;
    // The local variable hides QWidget::width, hence the explicit qualification here and in the
    // loop below. A deeply indented row in a narrow panel still gets 10 pixels of text, even if
    // they run past the edge.
    const int width = std::max(this->width() - 8 - x, 10);
    nameLabel->setGeometry(x, 9, width, 17);
    // Starts 2 pixels further left than the label but ends at the same right edge.
    nameEditor->setGeometry(x - 2, 9, width + 2, 17);
    dimensionsLabel->setGeometry(x, 29, width, 14);
    for (size_t i = 0; i < effectRows.size(); ++i)
        effectRows[i]->setGeometry(0, LayerRowGeometry::rowHeight + LayerEffectRow::height * int(i), QWidget::width(),
                                   LayerEffectRow::height);
}

// Takes a point in cell coordinates, the same system as the children's geometry. The text lines
// and effect rows do not count as controls; disabled controls do.
bool LayerCell::isOnControl(QPoint point) const
{
    const QWidget *controls[] = {eyeButton, disclosureButton, imageThumbnail, maskLinkButton, maskThumbnail};
    for (const QWidget *control : controls) {
        // isHidden tells whether the control itself was hidden, whereas isVisible would also be
        // false whenever a parent is not shown.
        if (!control->isHidden() && control->geometry().contains(point))
            return true;
    }
    return false;
}

bool LayerCell::isBusy() const
{
    return renaming || eyeButton->isSwiping() || maskThumbnail->hasPendingAltPress();
}

// Works from the session each time. A selected effect takes the highlight away from the row, and a
// thumbnail is marked only when this is the active layer and the only one selected; with two
// layers selected neither is marked.
void LayerCell::updateTarget()
{
    const EditorSession &s = session();
    Target next;
    next.selected = s.selectedLayerIDs.contains(layerID) && !s.effectSelection;
    if (const std::optional<LayerEffectSelection> effect = s.selectedEffect(); effect && effect->layerID == layerID)
        next.selectedEffect = effect->kind;
    if (s.activeLayerID == layerID && !s.selectedLayerIDs.isEmpty()) {
        const bool single = s.selectedLayerIDs.size() == 1;
        next.imageTargeted = single && !s.isMaskSelected;
        if (single) {
            next.maskTargeted = s.isMaskSelected;
            next.maskAlone = s.maskAloneLayer() != nullptr;
        }
    }
    imageThumbnail->setTargeted(next.imageTargeted, false);
    maskThumbnail->setTargeted(next.maskTargeted, next.maskAlone);
    // The stored target serves only to detect a change, and the first call always differs because
    // nothing is stored yet. paintEvent reads the session again.
    if (target != next) {
        target = next;
        QWidget::update();
    }
}

void LayerCell::armDrag(QPoint point, Qt::KeyboardModifiers modifiers)
{
    dragOrigin = point;
    dragModifiers = modifiers;
}

void LayerCell::moveDrag(QPoint point, Qt::MouseButtons buttons)
{
    // Mouse tracking delivers moves with no button held, so the button test is needed. It also
    // keeps an origin left from an earlier press from starting a drag.
    if (!dragOrigin || !(buttons & Qt::LeftButton))
        return;
    // With a start distance of 10, a move of 6 right and 4 down is just enough, since both parts
    // are added.
    if ((point - *dragOrigin).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the drag starts, so later moves of the same press cannot start a second one.
    dragOrigin.reset();
    list.startDrag(*this, dragModifiers);
}

void LayerCell::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragOrigin.reset();
    const QPoint point = event->position().toPoint();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // A drag is armed only when clickRow returns false; the modifiers of the press are kept for
    // startDrag, as they may change before the drag begins.
    guardedCall("pressing a layer row", [&] {
        if (!list.clickRow(*this, modifiers, point))
            armDrag(point, modifiers);
    });
}

void LayerCell::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const Qt::MouseButtons buttons = event->buttons();
    guardedCall("dragging a layer row", [&] { moveDrag(point, buttons); });
}

// Handles double-clicks that reach the cell. Alt without Ctrl counts as one more click. On a
// control, a text layer opens its text and an editable adjustment its settings; otherwise a rename
// is requested.
void LayerCell::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    guardedCall("double-clicking a layer row", [&] {
        EditorSession &s = session();
        if (!s.canEditLayers())
            return;
        if ((modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier)) {
            list.clickRow(*this, modifiers, point);
            return;
        }
        // The copy keeps the later calls on the layer that was clicked, even if activating it
        // leads to this cell being configured for another.
        const QUuid id = layerID;
        s.setActiveLayerID(id);
        if (isOnControl(point) && isText) {
            s.editActiveText();
            return;
        }
        if (isOnControl(point) && adjustmentEditable) {
            s.setAdjustmentEditingID(id);
            return;
        }
        // Only records the request in the session; the editor appears when beginRenaming is
        // called.
        s.setRenamingLayerID(id);
    });
}

void LayerCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const EditorSession &s = session();
    if (s.selectedLayerIDs.contains(layerID) && !s.effectSelection) {
        QColor highlight = palette().color(QPalette::Current, QPalette::Highlight);
        highlight.setAlphaF(0.35f);
        painter.fillRect(rect(), highlight);
    }
    const double ratio = devicePixelRatioF();
    // A separator one device pixel high: at a ratio of 2 it is half a logical pixel.
    painter.fillRect(QRectF(0, height() - 1 / ratio, width(), 1 / ratio), QColor(255, 255, 255, qRound(0.06 * 255)));
}

void LayerCell::contextMenuEvent(QContextMenuEvent *event)
{
    list.showMenu(*this, event->pos(), event->globalPos());
}

void LayerCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The text lines and effect rows take their width from the cell, so they must be placed again.
    relayout();
}

// Does nothing when a rename is already open, so repeated calls do not overwrite typed text, nor
// without a document or while the project is busy or importing.
void LayerCell::beginRenaming()
{
    const EditorSession &s = session();
    if (renaming || !s.document || s.isProjectBusy || s.isImporting)
        return;
    renaming = true;
    QPalette editorPalette = nameEditor->palette();
    QColor base = palette().color(QPalette::Current, QPalette::WindowText);
    base.setAlphaF(0.1f);
    editorPalette.setBrush(QPalette::All, QPalette::Base, base);
    nameEditor->setPalette(editorPalette);
    // Uses the plain name, so the clipping arrow cannot end up in the layer's real name.
    nameEditor->setText(layerName);
    nameLabel->hide();
    nameEditor->show();
    nameEditor->setFocus(Qt::OtherFocusReason);
    nameEditor->selectAll();
}

// Closes the editor, applies the text if asked, and then shows what the document holds. A second
// call returns at once.
void LayerCell::endRenaming(bool commit)
{
    if (!renaming)
        return;
    const QString text = nameEditor->text();
    // Must come before hiding the editor: losing focus sends a focus event to eventFilter, which
    // would otherwise call this again with commit set, so that Escape would apply the text.
    renaming = false;
    nameEditor->hide();
    nameLabel->show();
    EditorSession &s = session();
    // Clears the request only if it still names this layer, so a rename already requested for
    // another one survives.
    if (s.renamingLayerID == layerID)
        s.setRenamingLayerID(std::nullopt);
    if (commit)
        s.renameLayer(layerID, text);
    // The name is read back from the document rather than taken from the editor, so the label
    // shows what was really stored, also after a cancel. If the layer is gone the label stays as
    // it was.
    if (s.document) {
        const int index = indexOf(s.document->layers, layerID);
        if (index >= 0) {
            const ImageLayer &layer = s.document->layers[size_t(index)];
            layerName = layer.name;
            nameLabel->setText(displayedName(layer));
        }
    }
    list.focusList();
}

bool LayerCell::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != nameEditor || !renaming)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // Opening a popup, such as the editor's own context menu, or the menu bar takes focus only
        // for a while, so the rename stays open.
        if (reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason)
            guardedCall("renaming a layer", [this] { endRenaming(true); });
        // Not consumed, so the line edit can finish its own handling of the focus loss.
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            guardedCall("renaming a layer", [this] { endRenaming(true); });
            // Consumed, so the key that ended the rename is not also handled by the editor.
            return true;
        }
        if (key == Qt::Key_Escape) {
            guardedCall("renaming a layer", [this] { endRenaming(false); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
