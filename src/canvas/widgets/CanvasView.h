#pragma once

#include "document/CanvasGuide.h"
#include "canvas/GridAppearance.h"
#include "canvas/LayoutGrid.h"
#include "canvas/CanvasViewport.h"
#include "canvas/widgets/TransformOverlay.h"
#include "document/LayerBlendMode.h"
#include "document/LayerEffects.h"
#include "document/LayerTransform.h"
#include "document/LayerAdjustment.h"
#include "document/SharedOptional.h"
#include "document/NavigationTool.h"
#include "raster/ImageIdentity.h"
#include "document/LayerTextStyle.h"
#include "canvas/BrushCursorOverlay.h"
#include "canvas/SampleRingOverlay.h"
#include "document/PaletteColor.h"
#include "render/LayerRenderer.h"
#include "render/LayerEffectsRenderer.h"
#include "render/LayerEffectsSurface.h"
#include "render/FrameComposer.h"
#include "render/DownsampleCache.h"
#include "canvas/SelectionIcons.h"
#include "canvas/widgets/TransformOverlay.h"
#include "document/TransformDrag.h"
#include "tools/SelectionMode.h"
#include "filters/HueSampleMode.h"
#include "document/DocumentSelection.h"
#include "tools/LassoDraft.h"
#include "canvas/CropDrag.h"
#include "canvas/CropSnap.h"
#include "tools/ShapeTool.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QPainterPath>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BrushStroke;
class InlineTextEditor;
struct CanvasDocument;
struct FrameLayers;
class EditorSession;
struct ImageLayer;
class QKeyEvent;
class QPainter;

// The canvas widget of one EditorSession: paints the document (background, shadow,
// checkerboard, every visible layer, a frame), and turns pointer, wheel and gesture input into
// pans, zooms and the tools' gestures.
//
// Input common to every tool (middle-button and Space panning, the wheel, pinches, the keys all
// tools share) is handled in CanvasView+Pointer.cpp; what is left goes to the current tool's row
// of the tool table (CanvasView+Tools.cpp), whose handlers live in that tool's own source file.
//
// The view never watches the session itself: its owner calls synchronizeDisplay after every
// EditorSession::changed, and the input handlers call it after they drive the session. It
// compares a snapshot of everything that affects the picture with the one it kept and repaints
// only what differs.
class CanvasView : public QWidget
{
    Q_OBJECT

public:
    // Everything that changes the painted picture, compared field by field.
    struct DisplayState
    {
        struct Layer
        {
            QUuid id;
            LayerTransform transform;                // as displayed
            std::optional<ImageIdentity> image;      // the pixels, by identity
            std::optional<ImageIdentity> mask;       // only while the mask is enabled
            std::optional<QUuid> maskSourceID;
            std::optional<QUuid> parentID;
            bool visible = false;                    // effectively visible
            double opacity = 0;                      // effective opacity
            LayerBlendMode blendMode = LayerBlendMode::normal; // as displayed
            std::optional<LayerTransform> maskPlacement;       // as displayed
            // Shared with the layer record: a state of 10,000 layers copies no settings.
            SharedOptional<LayerAdjustment> adjustment;
            SharedOptional<LayerEffects> effects;

            friend bool operator==(const Layer &, const Layer &) = default;
        };
        struct FolderMask
        {
            QUuid id;
            std::optional<ImageIdentity> mask; // only while the mask is enabled
            LayerTransform transform;           // as displayed

            friend bool operator==(const FolderMask &, const FolderMask &) = default;
        };

        qint32 previewRevision = 0;
        bool pixelGrid = false;
        bool canvasOnly = false;
        std::optional<std::array<QPointF, 4>> distortCorners; // compared fuzzily
        std::optional<QUuid> documentID;
        std::optional<QSizeF> documentSize;  // compared fuzzily
        std::optional<QRectF> renderBounds;  // compared fuzzily
        CanvasViewport viewport;
        std::vector<Layer> layers;
        std::vector<FolderMask> folderMasks;
        std::optional<LayerTextStyle> textStyle;
        std::optional<LayerTransform> textBox;
        std::optional<ImageIdentity> maskAloneImage;

        // Stops at the first difference. Numbers in layer entries compare exactly; corners, the
        // document size and the render bounds with Qt's fuzzy rule.
        friend bool operator==(const DisplayState &a, const DisplayState &b);
    };

    // A Control+middle-button zoom drag.
    struct MiddleZoom
    {
        QPointF pressPoint; // view coordinates
        double startZoom = 1;
        bool zoomsOut = false; // the drag has brought the zoom below startZoom
    };
    // A press of the zoom tool.
    struct ZoomDrag
    {
        QPointF pressPoint;
        double startZoom = 1;
        bool moved = false; // the pointer has gone at least 3 pixels sideways
    };

    CanvasView(EditorSession &session, QWidget *parent = nullptr);
    CanvasView(EditorSession *session, QWidget *parent = nullptr);
    ~CanvasView() override;

    // Brings the view up to date with the session; true when the picture snapshot changed.
    bool synchronizeDisplay();
    DisplayState displayState() const;
    // Whether the session shows every layer as its record holds it (no transform, filter or
    // blend mode preview).
    static bool showsRecordsAsTheyAre(const EditorSession &session);
    // Whether a record replaced by another leaves every other layer's place, visibility and
    // opacity, and the render order, as they were: the same layer in the same place of the
    // hierarchy, as visible, as opaque, listed or not alike, not a folder.
    static bool sameStanding(const ImageLayer &a, const ImageLayer &b);
    // The document rectangle, united with the crop rectangle while one is set; none without a
    // document.
    std::optional<QRectF> renderBounds() const;
    // Gives the canvas keyboard focus (queued) when the number differs from the last one seen.
    void consumeFocusRequest(int number);
    // Posts the update of the session's viewport to the widget's size and pixel ratio.
    void syncGeometry();

    // Paints everything but the overlays; `dirty` is in widget coordinates.
    void draw(QPainter &painter, const QRectF &dirty);
    // The high-zoom layer pass: the document pixels under `visible` rendered one image pixel per
    // document pixel, then enlarged without smoothing.
    void drawDocumentPixels(const QRectF &visible, const QRectF &bounds, const CanvasDocument &document,
                            QPainter &painter);
    // Draws the layers of the document at `scale` painter units per document pixel through
    // `mapping` (document point to painter point). Throws std::logic_error "a document repeats a
    // layer id"; renderers may throw RasterError.
    void drawLayers(const CanvasDocument &document, double scale, const std::function<QPointF(QPointF)> &mapping,
                    QPainter &painter);
    // The composer's effects for one frame: each layer's image from the effects preview cache
    // (rendered in the background, the view repainted when it lands), warped by a pending distort.
    std::function<std::optional<FrameComposer::PlacedEffects>(const FrameComposer::Layer &,
                                                              const std::optional<QImage> &)>
    effectsHook(const FrameLayers &frame, double scale, double deviceScale);

    // The widget area to repaint when a stroke changed `documentArea` of `layer`: the area
    // grown by what the layer's live effects and the blurring adjustments reach, mapped to the
    // view, plus 2 pixels. None when the reach is unknown: repaint everything.
    std::optional<QRect> strokeRepaintRect(const QRectF &documentArea, const ImageLayer &layer) const;

    // The widest reach, in document pixels, of the effectively visible adjustments that read
    // beyond a pixel (blurs); 0 when there is none.
    static double samplingMargin(const CanvasDocument &document);

    // The widget's fractional device pixel ratio.
    double fractionalRatio() const;

    // Input state, readable by the cursor logic and tests.
    const std::optional<QPointF> &pointerPosition() const { return pointer; }
    bool isPanning() const { return handPanning || middlePanning; }

    // Rulers, guide dragging and the pixel grid (CanvasView+Guides.cpp, CanvasView+PixelGrid.cpp).
    // The pixel grid over `exposed` (view coordinates): a line one device pixel wide between every
    // pair of document pixels, crossings no darker than the lines.
    void drawPixelGrid(const QRectF &exposed, const CanvasDocument &document, QPainter &painter) const;
    // Whether a view point lies over a shown ruler: left of or above the canvas.
    bool isOverRuler(QPointF viewPoint) const;
    // The document position of a view point along the guide axis: x for a vertical guide, y for a
    // horizontal one; none without a document.
    std::optional<double> documentPosition(CanvasGuide::Axis axis, QPointF viewPoint) const;

    // Cursors and held modifiers (CanvasView+Cursors.cpp). The drawn cursors are transparent
    // pixmaps painted at the device pixel ratio given, black over a white halo; hot spots and
    // sizes are in logical pixels.
    static QCursor selectionCursor(SelectionIcon icon, SelectionMode mode, double ratio);
    static QCursor moveSelectionCursor(double ratio);
    static QCursor wandCursor(SelectionMode mode, double ratio);
    static QCursor eyedropperCursor(double ratio, HueSampleMode sampleMode = HueSampleMode::sample);
    static QCursor movePixelsCursor(double ratio);
    static QCursor duplicateCursor(double ratio);
    static QCursor pixelDragCursor(bool copies, double ratio);
    static QCursor moveCursor(double ratio);
    static QCursor distortCursor(double ratio);
    static QCursor loadSelectionCursor(double ratio);
    static QCursor rotationCursor(double ratio);
    // The arrow outline, tip at (0, 0).
    static QPainterPath arrowPath();
    // Shift, Control and Alt as they are held now.
    Qt::KeyboardModifiers heldModifiers() const;
    // The canvas overlay (grid, guides, frames, selection, snap lines).
    const TransformOverlay &transformOverlay() const { return overlay; }

Q_SIGNALS:
    // Emitted at the end of every paint event (tests and the navigator wait on it).
    void painted();

protected:
    bool event(QEvent *event) override;
    // After the session's end: what the canvas still has to handle without reading it.
    bool handledWithoutSession(QEvent *event);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // The canvas keys (CanvasView+Keys.cpp).
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    // The input method reaches the on-canvas text editor (CanvasView+Text.cpp).
    void inputMethodEvent(QInputMethodEvent *event) override;
public:
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
protected:

private:
    // Snapshot of the grid and guide display at the last synchronisation.
    struct GridState
    {
        bool showsGrid = false;
        bool showsGuides = false;
        std::vector<CanvasGuide> guides;
        LayoutGrid layoutGrid{LayoutGrid::defaultSpacing, LayoutGrid::defaultSubdivisions};
        GridAppearance appearance;
        friend bool operator==(const GridState &, const GridState &) = default;
    };

    // The input handlers of one tool kind: one row of the tool table. A null handler means the
    // tool ignores that input. Points are in view coordinates.
    struct ToolInput
    {
        // A left press that the input shared by all tools left (a document is open, the project
        // is not busy and Space is up); clickCount is 2 for the press that follows a double click
        // the tool did not consume.
        void (CanvasView::*press)(QPointF point, Qt::KeyboardModifiers modifiers, int clickCount) = nullptr;
        // Every pointer move the middle-button pan and zoom left, with or without buttons held;
        // true when a gesture of the tool took it.
        bool (CanvasView::*move)(QPointF point, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) = nullptr;
        // The left release; true when it is wholly handled, skipping the common end (snap lines
        // cleared, hand pan ended, cursor and display brought up to date).
        bool (CanvasView::*release)(QPointF point, Qt::KeyboardModifiers modifiers) = nullptr;
        // A left double click under the same conditions as a press; true when the tool consumed
        // it, otherwise it goes on as a press with clickCount 2.
        bool (CanvasView::*doubleClick)(QPointF point, Qt::KeyboardModifiers modifiers) = nullptr;
        // A move that no gesture took.
        void (CanvasView::*hover)(QPointF point, Qt::KeyboardModifiers modifiers) = nullptr;
        // A key pressed without Control, Alt or Meta in the canvas's window while no text field
        // has the focus and no Levels edit is open; canvasFocused when the canvas has the focus.
        // True when the key was used. Keys of the canvas itself (CanvasView+Keys.cpp) reach only
        // the selection, crop and brush rows, with any modifiers and whatever the current tool.
        bool (CanvasView::*key)(const QKeyEvent &event, bool canvasFocused) = nullptr;
        // The canvas lost the focus: the tool ends or drops the gesture under way.
        void (CanvasView::*focusLost)() = nullptr;
        // Whether a gesture of the tool is under way that wheel and pinch input must not disturb.
        bool (CanvasView::*blocksGestures)() const = nullptr;
    };

    // The row of `tool` in the tool table; an empty row for a tool without one.
    static const ToolInput &toolInput(NavigationTool tool);
    // The tool whose row takes pointer input now: the tool whose press began the left-button
    // gesture under way, else the session's current tool.
    NavigationTool inputTool() const;
    // The document point under `viewPoint`; needs a document.
    QPointF documentPoint(QPointF viewPoint) const;
    // How far snapping reaches, in document pixels: 10 view pixels at the current zoom.
    double snapThreshold() const;

    void press(QMouseEvent *event, int clickCount);
    // Turns the window system's merging of queued pointer moves off while a brush or warp stroke
    // paints and on again once it ends.
    void keepEveryPointerMoveWhileStroking();
    // Whether a left press would reach the current tool's row: no Space, no picking or
    // targeting mode, and with Levels open only the hand and zoom tools.
    bool pressReachesTool() const;
    void beginHandPan(QPointF point);
    void endMiddlePan();
    void applyGeometry();
    void readModifiers(Qt::KeyboardModifiers modifiers);
    void updateCursor();
    void updateBrushCursor();
    void updateAntsTimer();
    void syncPicking();
    void stepAnts();
    void stepMarqueeAutoscroll();
    // The snapshot without its layers (and without the folder masks when not `folderMasks`).
    DisplayState displayHead(bool folderMasks = true) const;
    // Calls visit(layer, effectively visible, effective opacity) for each layer the snapshot
    // lists, in its order, until visit returns false; false then.
    bool walkDisplayedLayers(const std::function<bool(const ImageLayer &, bool, double)> &visit) const;
    // Whether displayState() would equal `previous` (left as it was).
    bool displayUnchanged(DisplayState &previous) const;
    // The view area whose pixels can differ between two snapshots that differ only in a few
    // layers' own placement, pixels, mask, visibility, opacity or blend mode: the old and new
    // bounds of those layers, grown by the reach of their effects and of sampling adjustments.
    // None when the whole picture must be painted again.
    std::optional<QRegion> changedLayersRegion(const DisplayState &before, const DisplayState &after) const;
    // The same for these entries, each before and after (the snapshots' other entries equal).
    std::optional<QRegion> changedEntriesRegion(
        const std::vector<std::pair<const DisplayState::Layer *, const DisplayState::Layer *>> &changed) const;
    // What the kept snapshot was taken from: with it, a change of
    // a few layer records is found and applied without walking every layer. The result of
    // synchronizing the layers that way (whether the picture changed), or none when that cannot
    // be told and the whole snapshot is taken again.
    struct DisplayRecords;
    std::optional<bool> synchronizeChangedRecords();
    void keepDisplayRecords();
    std::shared_ptr<DisplayRecords> displayRecords;
    // The layers the direct pass may blend, kept between paints (CanvasView+Paint.cpp).
    struct PlainIndex;
    std::shared_ptr<PlainIndex> plainIndex;
    // Whether wheel and pinch input are refused now.
    bool gestureBlocked() const;
    // Paints the document pixels of both layer passes, logging and skipping what cannot be drawn.
    void drawLayersGuarded(QPainter &painter, const std::function<void(QPainter &)> &pass);
    // Paints what draw paints straight into the image the painter's engine writes (the backing
    // store), in bands on the thread pool, without surfaces of the whole view; false, having
    // drawn nothing, when the painter does not allow it.
    bool paintIntoFrame(QPainter &painter, const QRect &rect);
    // The checkerboard and the layers before `slot` of the direct pass, `size` device pixels of
    // the whole view (what paintIntoFrame writes there with no later layer and no frame line);
    // null when they cannot all be drawn so now.
    QImage layersUnder(size_t slot, QSize size, QImage::Format format, double ratio);
    // Makes the reduced copies a paint could not wait for on the thread pool, then repaints
    // (CanvasView+ReducedCopies.cpp).
    void buildReducedCopies(std::vector<DownsampleCache::Request> requests) noexcept;
    // The document's render bounds in widget coordinates; needs a document.
    QRectF documentViewRect() const;
    // The shadow around the document rectangle `v`, outside it, and the frame on its border.
    void drawShadow(QPainter &painter, const QRectF &v);
    void drawFrame(QPainter &painter, const QRectF &v);
    // The session's import preview where the document will lie once decoded, fitted as the new
    // document will be, with its shadow and frame (CanvasView+ImportPreview.cpp); nothing without one.
    void drawImportPreview(QPainter &painter);
    // The layers of the document under `visible` (widget coordinates): at low zoom mapped into
    // the view, from zoom 2 on through drawDocumentPixels. With surfaceWhenNeeded the layers go
    // straight into the painter unless an adjustment or a blend by hand needs a surface.
    void drawDocumentLayers(QPainter &painter, const QRectF &visible, bool surfaceWhenNeeded);
    // Whether the low-zoom layer pass needs a premultiplied RGBA surface on a device of `format`.
    bool layerPassNeedsSurface(const CanvasDocument &document, QImage::Format format) const;
    // The stroke's changed area in widget coordinates, or none.
    std::optional<QRect> strokeDirtyRect() const;
    void zoomBy(double factor, QPointF anchor);
    void pan(QPointF delta);

    // The tools' input, one block per tool kind: its row of the tool table, its handlers and its
    // gesture state, all defined in the tool's own source file. A new tool adds its block here,
    // its source file and one row in CanvasView+Tools.cpp.

    // Brush and eraser (CanvasView+Brush.cpp).
    static ToolInput brushInput();
    void brushMouseDown(QPointF viewPoint, Qt::KeyboardModifiers modifiers, int clickCount);
    bool brushMouseMove(QPointF viewPoint, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    bool brushMouseUp(QPointF viewPoint, Qt::KeyboardModifiers modifiers);
    bool brushKey(const QKeyEvent &event, bool canvasFocused);
    // "[" and "]" resize the brush, "{" and "}" change its hardness; true when the text was one.
    bool brushBracket(const QString &text);
    void brushFocusLost();
    bool brushStrokeUnderWay() const;
    // The right-button drag that sets the brush size (hardness with Shift).
    struct BrushTipDrag
    {
        QPointF start; // view coordinates of the press
        double startSize = 0;
        double startHardness = 0;
        bool hardnessMode = false; // Shift held at the last press or move
    };
    void beginBrushTipDrag(QPointF viewPoint, Qt::KeyboardModifiers modifiers);
    void dragBrushTip(QPointF viewPoint, Qt::KeyboardModifiers modifiers);
    void endBrushTipDrag(QPointF viewPoint);
    std::optional<QPointF> brushHover;     // view coordinates of the shown brush outline
    std::optional<QPointF> lastBrushPoint; // the last point handed to the stroke, document
    std::optional<QPointF> lineAnchor;     // the anchor of a Shift line, document
    bool lineHorizontal = false;           // the locked axis holds y
    bool lineLocked = false;               // an axis is chosen for the Shift line
    std::optional<BrushTipDrag> tipDrag;
    BrushCursorOverlay brushCursor;
public:
    // The pixels the clone stamp would copy into a brush of `size` document pixels centred at
    // `centre`, at screen resolution and at most 1024 x 1024; null (logged) when they cannot be
    // drawn. The last result is kept.
    QImage clonePreview(QPointF centre, double size, const CanvasDocument &document);
    // The coverage of one dab of this size and hardness, white on transparent, that cuts the
    // clone preview to the tip; null (logged) when it cannot be painted. The last result is kept.
    QImage cloneTip(double size, double hardness);
private:
    struct CloneTipCache
    {
        double size = 0;
        double hardness = 0;
        QImage image;
    };
    struct ClonePreviewCache
    {
        QPointF centre;
        double size = 0;
        double zoom = 0;
        int brushRevision = 0;
        int historyDepth = 0;
        bool allLayers = false;
        std::optional<QUuid> activeLayer;
        QImage image;
    };
    std::optional<CloneTipCache> cloneTipCache;
    std::optional<ClonePreviewCache> clonePreviewCache;

    // Live strokes and mask views (CanvasView+Stroke.cpp).
public:
    // Draws the layer with the stroke painting it: transform is the placement of the stroke's
    // grid (the layer's displayed transform for a mask with a placement of its own), options the
    // layer's drawing options.
    void drawStroke(const BrushStroke &stroke, const ImageLayer &layer, const LayerTransform &transform,
                    const std::optional<QImage> &mask, const LayerRenderer::Options &options, double scale,
                    const std::function<QPointF(QPointF)> &mapping, QPainter &painter);
    // The clip of a group or adjustment whose mask the stroke is painting: the mask with the
    // stroke so far, in the device pixels of the painter it is called with. Keeps a reference to
    // the stroke. The callback throws ExportError(renderFailed) when its clip cannot be made.
    std::function<void(const QPainter &, QImage &)> liveFolderMaskClip(const BrushStroke &stroke, double scale,
                                                                       const std::function<QPointF(QPointF)> &map) const;
    // The layer's mask alone, as grey over a black or white document area, with the stroke
    // being painted into it. The layer must have a mask.
    void drawMaskAlone(const ImageLayer &layer, const CanvasDocument &document, double scale,
                       const std::function<QPointF(QPointF)> &map, QPainter &painter);
    // Ends the live effects of a finished stroke: once no stroke is under way, the effects
    // surface's last raster becomes the layer's effects preview and the surface is dropped.
    void handOnStrokeSurface();
    // The live effects of the layer a stroke paints, redone around the stroke's new patches; null
    // when the layer gets none. `mask` is the layer's grey mask, applied before the effects.
    LayerEffectsSurface *strokeSurface(const ImageLayer &layer, const BrushStroke &stroke,
                                       const std::optional<QImage> &mask);
    // The same for a stroke on a mask with a placement of its own: the layer's pixels cut by the
    // stroke's preview of that mask, placed in the layer's pixel frame.
    LayerEffectsSurface *placedMaskSurface(const ImageLayer &layer, const BrushStroke &stroke,
                                           const QImage &placedMask);
    // The surface of the layer painted with live effects; null when there is none.
    const LayerEffectsSurface *liveEffectsSurface() const { return effectsSurface.get(); }
private:
    // The surface for the layer's visible effects mapped into a size × placement raster, reused
    // while it matches; null when the layer gets none.
    LayerEffectsSurface *surfaceFor(const ImageLayer &layer, const LayerTransform &transform, QSize size,
                                    const QRectF &placement);
    // Draws the surface's raster where it lies over the transform, and remembers that placement.
    void drawSurface(LayerEffectsSurface &surface, const LayerTransform &transform,
                     const LayerRenderer::Options &options, const std::function<QPointF(QPointF)> &mapping,
                     QPainter &painter);
    std::unique_ptr<LayerEffectsSurface> effectsSurface;
    // The identities of the painted layer's pixels and mask when its stroke began: a layer that
    // still holds them once the stroke is over was not changed (a cancelled stroke).
    std::pair<std::optional<ImageIdentity>, std::optional<ImageIdentity>> effectsSurfaceStart;

    // Hand and zoom (CanvasView+Navigation.cpp).
    static ToolInput handInput();
    static ToolInput zoomInput();
    void handPress(QPointF point, Qt::KeyboardModifiers modifiers, int clickCount);
    void zoomPress(QPointF point, Qt::KeyboardModifiers modifiers, int clickCount);
    bool zoomMove(QPointF point, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    bool zoomRelease(QPointF point, Qt::KeyboardModifiers modifiers);

    // Move and transform (CanvasView+Move.cpp).
    // Which layer a press acts on, and whether the press must make it the active one first.
    struct TransformPress
    {
        QUuid layerID;
        bool selects = false;
    };
    static ToolInput moveInput();
    std::optional<TransformPress> transformPressLayer(QPointF documentPoint, Qt::KeyboardModifiers modifiers) const;
    bool pressMovesLayer(QPointF viewPoint, Qt::KeyboardModifiers modifiers) const;
    void beginTransformDrag(QPointF viewPoint, Qt::KeyboardModifiers modifiers);
    void dragTransform(QPointF viewPoint, Qt::KeyboardModifiers modifiers);
    void endTransformDrag();
    void cancelTransformDrag();
    QCursor transformCursor(QPointF viewPoint, Qt::KeyboardModifiers modifiers) const;
    bool beginLiveTextEdit(QPointF viewPoint);
    void movePress(QPointF point, Qt::KeyboardModifiers modifiers, int clickCount);
    bool moveMove(QPointF point, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    bool moveRelease(QPointF point, Qt::KeyboardModifiers modifiers);
    bool moveDoubleClick(QPointF point, Qt::KeyboardModifiers modifiers);
    // Return or Enter commits a pending transform, Escape cancels it.
    bool moveKey(const QKeyEvent &event, bool canvasFocused);
    bool transformDragUnderWay() const;
    std::optional<TransformDrag> transformDrag; // the drag under way
    bool duplicateOnDrag = false;               // the first move duplicates the layers

    // Cursors and held modifiers (CanvasView+Cursors.cpp).
    // Reacts to a change of a held modifier: reshapes what follows it and updates the cursor.
    void modifiersChanged();
    // Control with plus zooms in one keyboard step unless "Zoom In" was given another key;
    // true when the event was used so.
    bool handleKeyboardZoom(const QKeyEvent &event);
    // The application filter's part for keys: held modifiers, keyboard zoom, blend-mode cycling
    // and brush brackets typed elsewhere in the window; true when the key was consumed.
    bool filterCanvasKey(QObject *watched, QEvent *event);
    // The cursor held for a whole guide, transform or crop drag.
    std::optional<QCursor> dragCursor;

    // Marquee, lasso and magic wand (CanvasView+Selection.cpp).
    static ToolInput selectionInput();
    void selectionPress(QPointF viewPoint, Qt::KeyboardModifiers modifiers, int clickCount);
    bool selectionMove(QPointF viewPoint, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    bool selectionRelease(QPointF viewPoint, Qt::KeyboardModifiers modifiers);
    bool selectionDoubleClick(QPointF viewPoint, Qt::KeyboardModifiers modifiers);
    bool selectionToolKey(const QKeyEvent &event, bool canvasFocused);
    bool selectionGestureUnderWay() const;
    // A left press with a selection tool: closes or extends a polygon, starts an outline move,
    // runs the wand, or begins a marquee or lasso gesture.
    void lassoMouseDown(QPointF viewPoint, Qt::KeyboardModifiers modifiers);
    // Every move that reaches the selection tools; true when consumed.
    bool moveSelectionTool(QPointF viewPoint, Qt::KeyboardModifiers modifiers);
    void releaseSelectionTool();
    // Focus loss: a non-polygonal gesture is cancelled and an outline move ended.
    void endSelectionGestures();
    // Escape, Return, Backspace and Delete for a gesture, arrows nudge, M, L and W pick the tools.
    bool selectionKey(const QKeyEvent &event);
    QCursor lassoCursor(Qt::KeyboardModifiers modifiers, std::optional<QPointF> pointer) const;
    void dragSelection(QPointF viewPoint, Qt::KeyboardModifiers modifiers);
    QPointF snappedCorner(QPointF documentPoint, Qt::KeyboardModifiers modifiers);
    void dragMarqueeDraft(QPointF documentPoint, Qt::KeyboardModifiers modifiers);
    // The pan step of the autoscroll for a pointer near or beyond an edge, at most 40 a step.
    QSizeF marqueeAutoscrollDelta(QPointF viewPoint) const;
    void updateMarqueeAutoscroll(QPointF viewPoint);
    void stopMarqueeAutoscroll();
    // Repaints the old and the new area of the selection outline and of the draft when they changed.
    void synchronizeSelectionDisplay();
    // The widget area the lasso or marquee draft covers; a null rectangle without one.
    QRect lassoDraftRect() const;

    // The type tool (CanvasView+Text.cpp): presses go to the on-canvas text editor, open a text
    // layer under the pointer, or begin new text by a click or by a drag that outlines a box.
public:
    struct DraftTextCache
    {
        LayerTextStyle style;
        QImage image;
    };
    struct DraftText
    {
        QImage image;
        LayerTransform transform;
    };
    struct DraftEffects
    {
        QImage source;
        LayerEffects effects;
        LayerTransform transform;
        QImage image;
        LayerEffectsRenderer::Margins margins;
    };
    struct DraftEffectsSource
    {
        QUuid layer;
        LayerTextStyle style;
    };
    // The editor of the text being typed; none without a draft.
    InlineTextEditor *textEditor() const { return inlineEditor.get(); }
    // Creates, feeds or removes the editor after a session change.
    void synchronizeInlineText();
    void pressTextTool(QPointF viewPoint, Qt::KeyboardModifiers modifiers, int clicks);
    void beginTextGesture(QPointF viewPoint, Qt::KeyboardModifiers modifiers, int clicks);
    void dragTextGesture(QPointF viewPoint);
    void finishTextGesture();
    void endTextGesture();
    // The outlined box in view coordinates; empty without one.
    QRectF textBoxDraftRect() const;
    std::optional<DraftText> draftText();
private:
    static ToolInput typeInput();
    void typePress(QPointF point, Qt::KeyboardModifiers modifiers, int clickCount);
    bool typeMove(QPointF point, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    bool typeRelease(QPointF point, Qt::KeyboardModifiers modifiers);
    bool typeDoubleClick(QPointF point, Qt::KeyboardModifiers modifiers);
    void typeFocusLost();
    void drawTextBoxDraft(QPainter &painter);
    void drawNewText(bool &drawn, double scale, const std::function<QPointF(QPointF)> &mapping, QPainter &painter,
                     const QImage &folderClip);
    void drawTypedText(const ImageLayer &layer, const LayerRenderer::Options &options,
                       const std::function<QPointF(QPointF)> &mapping, QPainter &painter);
    void handOnDraftEffects(const CanvasDocument &document);
    std::unique_ptr<InlineTextEditor> inlineEditor;
    std::optional<QPointF> textGestureStart;
    std::optional<QRectF> textBoxDraft;
    std::optional<DraftTextCache> draftTextCache;
    std::optional<DraftEffects> draftEffects;
    std::optional<DraftEffectsSource> draftEffectsSource;
    quint64 textClickTime = 0;  // event time of the last double click with the type tool
    bool textClickArmed = false;
    quint64 pressTime = 0;      // event time of the press being handled

    // Crop (CanvasView+Crop.cpp).
    static ToolInput cropInput();
    void cropPress(QPointF point, Qt::KeyboardModifiers modifiers, int clickCount);
    bool cropRelease(QPointF point, Qt::KeyboardModifiers modifiers);
    void cropFocusLost();
    bool cropDragUnderWay() const;
    // The handle of the first region containing the view point (left and top edges inclusive).
    std::optional<int> cropRegion(QPointF viewPoint) const;
    // The resize cursor of the handle under the view point, else the cross.
    QCursor cropCursor(QPointF viewPoint) const;
    void beginCropDrag(QPointF viewPoint);
    void dragCrop(QPointF viewPoint, Qt::KeyboardModifiers modifiers);
    bool cropMove(QPointF viewPoint, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void endCropDrag();
    // Return or Enter applies the crop, Escape cancels it; true when the key was one of them.
    bool cropKey(const QKeyEvent &event, bool canvasFocused);
    std::optional<CropDrag> cropDrag;
    std::optional<CropSnap> cropSnap;

    // Gradient (CanvasView+Gradient.cpp).
public:
    // The point turned round the origin to the nearest multiple of 45 degrees, at its distance.
    static QPointF snapped(QPointF point, QPointF origin);
private:
    static ToolInput gradientInput();
    void gradientPress(QPointF point, Qt::KeyboardModifiers modifiers, int clickCount);
    bool gradientMove(QPointF point, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    bool gradientRelease(QPointF point, Qt::KeyboardModifiers modifiers);
    void gradientFocusLost();
    bool gradientDragUnderWay() const;
    // The pending gradient's halved fill, when this stroke is the gradient's, its layer is drawn
    // plainly (pixels without a mask or effects) and the view at `scale` shows the grid at half its
    // pixels or fewer; null otherwise (the stroke's tiles are drawn).
    QImage reducedGradient(const BrushStroke &stroke, const ImageLayer &layer, double scale) const;
    // A press grabs an end of the pending line within 10 view pixels, else starts a new line.
    void beginGradientDrag(QPointF viewPoint);
    // Moves the grabbed end (in 45-degree steps with Shift); true when consumed.
    bool dragGradient(QPointF viewPoint, Qt::KeyboardModifiers modifiers);
    // Return or Enter applies a pending gradient, Escape cancels it; true when used.
    bool gradientKey(const QKeyEvent &event);
    bool gradientDragging = false;
    int gradientMovesEnd = 1; // 1: the drag moves the end, 0: the start

    // Shape (CanvasView+Shape.cpp).
public:
    // What the shape draft's picture depends on, compared field by field.
    struct ShownShape
    {
        ShapeDraft draft;
        PaletteColor color;
        double lineWidth = 0;
        std::optional<QUuid> activeLayer;
        friend bool operator==(const ShownShape &, const ShownShape &) = default;
    };
    // Draws the session's shape draft in the foreground colour through the compositing step, at
    // `scale` painter units per document pixel, cut by `coverage` (the active layer's clip).
    void drawShapeDraft(double scale, const std::function<QPointF(QPointF)> &map, QPainter &painter,
                        const QImage &coverage) const;
    // None without a draft.
    std::optional<ShownShape> shownShape() const;
private:
    static ToolInput shapeInput();
    void shapePress(QPointF point, Qt::KeyboardModifiers modifiers, int clickCount);
    bool shapeMove(QPointF point, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    bool shapeRelease(QPointF point, Qt::KeyboardModifiers modifiers);
    void shapeFocusLost();
    bool shapeDragUnderWay() const;
    std::optional<ShownShape> lastShape;


    // Eyedropper and colour sampling (CanvasView+Eyedropper.cpp).
public:
    // A press would sample into the foreground colour: the eyedropper, or Alt with the brush,
    // spot healing or gradient tool while no stroke is painted.
    bool palettePicking() const;
    // A press samples the picture in a picking mode.
    bool picking() const;
private:
    bool pickingPress(QPointF viewPoint);
    bool pickingMove(QPointF viewPoint, Qt::MouseButtons buttons);
    void pickingRelease();
    void beginSampling(QPointF viewPoint);
    void sampleColor(QPointF viewPoint);
    // The colour sampling writes: the open colour picker's, else the foreground colour.
    PaletteColor sampledColor() const;
    void endSampling();
    // The sampling drag and the picking state seen last (syncPicking, declared above, keeps it).
    std::optional<PaletteColor> samplePriorColor; // set while a sampling drag is under way
    bool pickingSeen = false;
    std::optional<int> colorRangeModeSeen; // the sampling mode the colour range cursor last showed
    SampleRingOverlay sampleRing;

    // The hue-targeting drag of Hue/Saturation: the horizontal distance from the press changes
    // saturation, or hue with Control. True when the move was used.
    bool targetingMove(QPointF viewPoint, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void targetingRelease();
    // With Levels open, Return, Escape and Alt+P act on it (CanvasView+Adjustments.cpp); true
    // when the key was used.
    bool adjustmentKey(QKeyEvent &event);
    std::optional<double> hueTargetPressX; // view x of the press of a targeted drag

    // The Camera Raw Filter on the canvas (CanvasView+CameraRaw.cpp). Eyedroppers or guide
    // drawing armed: presses pick (picking() holds).
    bool cameraRawPicking() const;
    // The cross of guide drawing or the vertical arrows of a targeted adjustment; none otherwise.
    std::optional<QCursor> cameraRawCursor() const;
    // A left press served by the panel's first armed tool; true when one was armed (Space up).
    bool cameraRawPress(QPointF viewPoint);
    // A move during a guide or targeted drag; one without the left button ends it. True when used.
    bool cameraRawMove(QPointF viewPoint, Qt::MouseButtons buttons);
    // Commits a pending guide and ends a targeted drag.
    void cameraRawRelease();
    // The readout follows moves with no button held; leaving the canvas empties it.
    void followCameraRawReadout(QPointF viewPoint);
    void clearCameraRawReadout();

    // Guide drags on the canvas (CanvasView+Guides.cpp): a press on a guide with the move tool
    // moves it; true when a drag started, when the move was used.
    bool beginGuideDrag(QPointF viewPoint);
    bool guideMove(QPointF viewPoint, Qt::MouseButtons buttons);
    void endGuideDrag(QPointF viewPoint);

    // Canvas keys (CanvasView+Keys.cpp): `event` rewritten to default keys, physicalKey the key
    // as the widget received it.
    void pressKey(QKeyEvent *event, int physicalKey);

    EditorSession &session;
    bool sessionGone = false; // the session was destroyed first; nothing may read it
    std::vector<double> lastSnapXs;
    std::vector<double> lastSnapYs;
    QRect lastOverlayRect;
    bool lastCursorBusy = false;
    std::optional<DisplayState> lastDisplayState;
    std::optional<int> lastCursorTool;
    QTimer marqueeTimer{this};
    QTimer antsTimer{this};
    bool antsStepPending = false;
    std::optional<QRectF> lastCropViewRect;
    std::optional<GridState> lastGridState;

    // Pointer input.
    std::optional<QPointF> pointer;
    std::optional<QPointF> handPanning;
    std::optional<QPointF> middlePanning;
    std::optional<MiddleZoom> middleZoom;
    std::optional<ZoomDrag> zoomDrag;
    // The tool whose press began the left-button gesture under way; its row keeps the moves, the
    // release and a focus loss even if the current tool changes meanwhile.
    std::optional<NavigationTool> gestureTool;
    int focusRequest = 0;
    QPointF textClickPoint;
    bool spaceHeld = false;
    bool shiftHeld = false;
    bool controlHeld = false;
    bool altHeld = false;
    bool filterInstalled = false;

    // Guide drags and the temporary hand (spaceHeld) started by a key.
    bool guideDragging = false;
    int temporaryHandKey = 0;
    bool temporaryHandByKey = false;

    // The canvas overlay (after the session it reads) and the area it covered when last shown.
    TransformOverlay overlay{session};
    QRect lastDrawnRect;
    std::optional<TransformOverlayGeometry> lastFrame;

    // Selection tools.
    std::optional<QPointF> movingSelection; // press point of an outline move, document
    std::optional<QPointF> movingPixels;    // press point of a pixel move, document
    bool marqueeSquareArmed = false;        // Shift may make the marquee square
    std::optional<QPointF> marqueePoint;    // last document point given to the marquee draft
    std::optional<QPointF> autoscrollPoint; // view point the autoscroll aims at
    std::optional<DocumentSelection> lastShownSelection;
    std::optional<LassoDraft> lastShownDraft;
    QRect lastSelectionRect;
    QRect lastDraftRect;
};
