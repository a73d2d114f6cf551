#pragma once

#include "document/ImageLayer.h"
#include "document/LayerEffectKind.h"
#include "panels/ThumbnailKey.h"

#include <QColor>
#include <QSize>
#include <QWidget>

#include <optional>
#include <vector>

class EditorSession;
class EyeSwipeButton;
class LayerEffectRow;
class LayerThumbnailButton;
class NativeLayerList;
class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;
class QToolButton;

// The size line of a pixel layer: "W × H px" from its placement, rounded, followed by
// " · P%" when its image is shown at a scale other than 100 % (one decimal at most).
QString sizeLabel(const ImageLayer &layer);

// One row of the layer list: the visibility eye, the folder chevron, the image thumbnail, the
// mask link, the mask thumbnail and two text lines (name, and size, kind or clipping source).
// It turns presses into row clicks and drag starts and double-clicks into renaming, and hosts
// the inline rename editor. It keeps no document state beyond what it last showed.
class LayerCell : public QWidget
{
    Q_OBJECT

public:
    // Everything a configured cell shows; a cell is configured again only when this changes.
    struct Shown
    {
        ImageLayer layer;
        bool editable = false;
        int depth = 0;
        bool effectivelyVisible = true;
        bool collapsed = false;
        QSizeF documentSize;
        bool thumbnailsEnabled = true;
        std::optional<QString> sourceName; // the clipping source's name ("Missing source")
        QColor iconColor;
        QColor secondaryColor;
        double devicePixelRatio = 1;

        friend bool operator==(const Shown &, const Shown &) = default;
    };
    // Which thumbnail is the edit target and whether the row is drawn selected.
    struct Target
    {
        bool selected = false;
        bool imageTargeted = false;
        bool maskTargeted = false;
        bool maskAlone = false;
        std::optional<LayerEffectKind> selectedEffect; // an effect row of this layer is selected
        friend bool operator==(const Target &, const Target &) = default;
    };

    explicit LayerCell(NativeLayerList &list);
    ~LayerCell() override;

    // What configure would show for the layer now.
    Shown shownFor(const ImageLayer &layer, bool editable, int depth, bool effectivelyVisible) const;
    // Configures the cell unless it already shows exactly this; true when it configured.
    bool refresh(const ImageLayer &layer, bool editable, int depth, bool effectivelyVisible);
    // Shows the layer at the nesting depth; `effectivelyVisible`: the layer and all its folders.
    void configure(const ImageLayer &layer, bool editable, int depth, bool effectivelyVisible);
    // Forgets what was shown, so the next refresh configures (after a palette change).
    void invalidate();
    // Marks the thumbnail of the edit target and the selection; repaints when they changed.
    void updateTarget();
    void relayout();
    bool isOnControl(QPoint point) const;
    void armDrag(QPoint point, Qt::KeyboardModifiers modifiers);
    void moveDrag(QPoint point, Qt::MouseButtons buttons);
    void disarmDrag() { dragOrigin.reset(); }
    void beginRenaming();
    void endRenaming(bool commit);

    // A gesture that must keep this cell on its row: renaming, an eye swipe, a pending Alt
    // press on the mask thumbnail.
    bool isBusy() const;

    const QUuid &layerIdentifier() const { return layerID; }
    bool isGroupRow() const { return isGroup; }
    bool isRenaming() const { return renaming; }
    int indentPixels() const { return indent; }
    const std::optional<Shown> &shownState() const { return shown; }

    // The children, for the list and for tests.
    EyeSwipeButton *eye() const { return eyeButton; }
    QToolButton *disclosure() const { return disclosureButton; }
    LayerThumbnailButton *imageButton() const { return imageThumbnail; }
    LayerThumbnailButton *maskButton() const { return maskThumbnail; }
    QToolButton *linkButton() const { return maskLinkButton; }
    QLabel *name() const { return nameLabel; }
    QLabel *dimensions() const { return dimensionsLabel; }
    QLineEdit *editor() const { return nameEditor; }
    QGraphicsOpacityEffect *opacity() const { return opacityEffect; }
    const std::vector<LayerEffectRow *> &effects() const { return effectRows; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    EditorSession &session() const;
    QString displayedName(const ImageLayer &layer) const;

    NativeLayerList &list;
    EyeSwipeButton *eyeButton = nullptr;
    QToolButton *disclosureButton = nullptr;
    LayerThumbnailButton *imageThumbnail = nullptr;
    LayerThumbnailButton *maskThumbnail = nullptr;
    QToolButton *maskLinkButton = nullptr;
    QLabel *maskDisabledMark = nullptr;
    QLabel *nameLabel = nullptr;
    QLabel *dimensionsLabel = nullptr;
    QLineEdit *nameEditor = nullptr;
    QGraphicsOpacityEffect *opacityEffect = nullptr;
    QUuid layerID;
    QString layerName;
    bool renaming = false;
    bool showsMask = false;
    bool showsMaskLink = false;
    bool isGroup = false;
    bool isText = false;
    bool hasAdjustment = false;
    bool adjustmentEditable = false;
    int indent = 0;
    std::optional<QPoint> dragOrigin;
    Qt::KeyboardModifiers dragModifiers;
    QSize imageThumbnailSize{36, 36};
    QSize maskThumbnailSize{30, 30};
    std::optional<ThumbnailKey> imageThumbnailKey;
    std::optional<ThumbnailKey> maskThumbnailKey;
    std::optional<Shown> shown;
    std::optional<Target> target;
    std::vector<LayerEffectRow *> effectRows; // one per effect, in kind order
};
