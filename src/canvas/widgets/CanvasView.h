#pragma once

#include "document/CanvasGuide.h"
#include "canvas/GridAppearance.h"
#include "canvas/LayoutGrid.h"
#include "canvas/CanvasViewport.h"
#include "document/LayerBlendMode.h"
#include "document/LayerEffects.h"
#include "document/LayerTransform.h"
#include "document/LayerAdjustment.h"
#include "document/NavigationTool.h"
#include "raster/ImageIdentity.h"
#include "document/LayerTextStyle.h"
#include "canvas/CropDrag.h"
#include "canvas/CropSnap.h"

#include <QCursor>
#include <QElapsedTimer>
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
#include <optional>
#include <utility>
#include <vector>

struct CanvasDocument;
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
            std::optional<LayerAdjustment> adjustment;
            std::optional<LayerEffects> effects;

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

Q_SIGNALS:
    // Emitted at the end of every paint event (tests and the navigator wait on it).
    void painted();

protected:
    bool event(QEvent *event) override;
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
        // True when the key was used.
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

    void press(QMouseEvent *event, int clickCount);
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
    // The snapshot without its layers.
    DisplayState displayHead() const;
    // Calls visit(layer, effectively visible, effective opacity) for each layer the snapshot
    // lists, in its order, until visit returns false; false then.
    bool walkDisplayedLayers(const std::function<bool(const ImageLayer &, bool, double)> &visit) const;
    // Whether displayState() would equal `previous` (left as it was).
    bool displayUnchanged(DisplayState &previous) const;
    // Whether wheel and pinch input are refused now.
    bool gestureBlocked() const;
    // Paints the document pixels of both layer passes, logging and skipping what cannot be drawn.
    void drawLayersGuarded(QPainter &painter, const std::function<void(QPainter &)> &pass);
    // Paints what draw paints straight into the image the painter's engine writes (the backing
    // store), in bands on the thread pool, without surfaces of the whole view; false, having
    // drawn nothing, when the painter does not allow it.
    bool paintIntoFrame(QPainter &painter, const QRect &rect);
    // The document's render bounds in widget coordinates; needs a document.
    QRectF documentViewRect() const;
    // The shadow around the document rectangle `v`, outside it, and the frame on its border.
    void drawShadow(QPainter &painter, const QRectF &v);
    void drawFrame(QPainter &painter, const QRectF &v);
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

    // Hand and zoom (CanvasView+Navigation.cpp).
    static ToolInput handInput();
    static ToolInput zoomInput();
    void handPress(QPointF point, Qt::KeyboardModifiers modifiers, int clickCount);
    void zoomPress(QPointF point, Qt::KeyboardModifiers modifiers, int clickCount);
    bool zoomMove(QPointF point, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    bool zoomRelease(QPointF point, Qt::KeyboardModifiers modifiers);

    // Move and transform (CanvasView+Move.cpp): not yet.

    // Marquee, lasso and magic wand (CanvasView+Selection.cpp): not yet.

    // Crop (CanvasView+Crop.cpp).
    static ToolInput cropInput();
    void cropPress(QPointF point, Qt::KeyboardModifiers modifiers, int clickCount);
    bool cropRelease(QPointF point, Qt::KeyboardModifiers modifiers);
    void cropFocusLost();
    bool cropDragUnderWay() const;
    // The crop frame in view coordinates; none unless the crop tool shows one.
    std::optional<QRectF> cropViewFrame() const;
    // The eight resize regions of the crop frame (handle, view rectangle): the 20 x 20 corner
    // squares first, then the top and bottom edges, then the right and left ones.
    std::vector<std::pair<int, QRectF>> cropRegions() const;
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
    // The shade outside the crop frame, the frame, its thirds and handles, within `dirty`.
    void drawCropOverlay(QPainter &painter, const QRect &dirty) const;
    std::optional<CropDrag> cropDrag;
    std::optional<CropSnap> cropSnap;
    // seam: the dragCursor the move tool shares replaces this once both are in.
    std::optional<QCursor> cropDragCursor;

    // Gradient (CanvasView+Gradient.cpp): not yet.

    // Shape (CanvasView+Shape.cpp): not yet.

    // Type (CanvasView+Type.cpp): not yet.

    // Eyedropper (CanvasView+Eyedropper.cpp): not yet.

    // Spot healing, clone stamp and smear (CanvasView+Retouch.cpp): not yet.

    EditorSession &session;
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
    QElapsedTimer textClickTimer;
    QPointF textClickPoint;
    bool spaceHeld = false;
    bool shiftHeld = false;
    bool controlHeld = false;
    bool altHeld = false;
    bool filterInstalled = false;
};
