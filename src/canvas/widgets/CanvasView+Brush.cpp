// The brush family's input: a left press begins a stroke (with Shift, a straight line from where
// the last stroke on this target ended), left-button moves continue it (with Shift held, locked to
// one axis), the release commits it as one history step; a right-button drag sets the size (the
// hardness with Shift); Escape drops the stroke, B and E pick the brush and the eraser, Tab cycles
// the tool's mode, digits set the opacity, the bracket keys resize the brush and the brace keys
// change its hardness. The brush outline follows the pointer.
#include "canvas/widgets/CanvasView.h"
#include "canvas/widgets/ToolNotice.h"

#include "app/RunLogged.h"
#include "document/ProjectError.h"
#include "raster/BrushRaster.h"
#include "raster/Logging.h"
#include "raster/RasterError.h"
#include "render/TiledLayerRenderer.h"
#include "session/EditorSession.h"
#include "tools/BrushStroke.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// How far, in document pixels, a Shift drag moves from its anchor before an axis is locked.
constexpr double kLineLockDistance = 3;
// The clone preview's longest side, in device pixels.
constexpr double kClonePreviewSide = 1024;

// Qt's fuzzy equality of points; exact zeros compare within 1e-12.
bool samePoint(QPointF a, QPointF b)
{
    const auto same = [](double x, double y) {
        if (x == 0 || y == 0)
            return std::abs(x - y) <= 1e-12;
        return std::abs(x - y) * 1e12 <= std::min(std::abs(x), std::abs(y));
    };
    return same(a.x(), b.x()) && same(a.y(), b.y());
}

} // namespace

CanvasView::ToolInput CanvasView::brushInput()
{
    ToolInput input;
    input.press = &CanvasView::brushMouseDown;
    input.move = &CanvasView::brushMouseMove;
    input.release = &CanvasView::brushMouseUp;
    input.key = &CanvasView::brushKey;
    input.focusLost = &CanvasView::brushFocusLost;
    input.blocksGestures = &CanvasView::brushStrokeUnderWay;
    return input;
}

void CanvasView::brushMouseDown(QPointF viewPoint, Qt::KeyboardModifiers modifiers, int /*clickCount*/)
{
    const QPointF at = documentPoint(viewPoint);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    brushHover = viewPoint;
    // With the clone stamp, an Alt press sets where it copies from and paints nothing.
    if (session.tool == NavigationTool::cloneStamp && modifiers.testFlag(Qt::AltModifier)) {
        runLogged("setting the clone source", [&] { session.setCloneSource(at); });
        showToolNotice(*this, QString());
        updateBrushCursor();
        return;
    }
    // Without a source the stroke is refused in the status bar's message line: an alert at each
    // press would stop the next drag too.
    if (session.tool == NavigationTool::cloneStamp && !session.cloneSource && session.canPaint()) {
        showToolNotice(*this, QStringLiteral("Alt-click where Clone Stamp should copy from first."));
        return;
    }
    runLogged("a brush press", [&] {
        // A stroke released while the project was busy is committed before the next.
        if (session.brushStroke)
            session.finishBrushImmediately();
        const std::optional<QPointF> lineStart = shift ? session.shiftLineStart() : std::nullopt;
        session.beginBrush(lineStart.value_or(at));
        if (lineStart)
            session.continueBrush(at);
    });
    lineAnchor = shift ? std::optional<QPointF>(at) : std::nullopt;
    lineLocked = false;
    lastBrushPoint = at;
    synchronizeDisplay();
}

bool CanvasView::brushMouseMove(QPointF viewPoint, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    brushHover = viewPoint;
    updateBrushCursor();
    if (!buttons.testFlag(Qt::LeftButton) || !brushStrokeUnderWay() || !session.document)
        return false;
    // A busy project takes no points, but the move stays the stroke's.
    if (session.isProjectBusy)
        return true;
    QPointF at = documentPoint(viewPoint);
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        if (!lineAnchor) {
            lineAnchor = lastBrushPoint.value_or(at);
            lineLocked = false;
        }
        const QPointF anchor = *lineAnchor;
        if (!lineLocked && std::hypot(at.x() - anchor.x(), at.y() - anchor.y()) >= kLineLockDistance) {
            lineLocked = true;
            lineHorizontal = std::abs(at.x() - anchor.x()) >= std::abs(at.y() - anchor.y());
        }
        if (!lineLocked)
            at = anchor; // the stroke waits at the anchor until an axis is chosen
        else if (lineHorizontal)
            at.setY(anchor.y());
        else
            at.setX(anchor.x());
    } else {
        lineAnchor.reset();
    }
    lastBrushPoint = at;
    runLogged("a brush move", [&] { session.continueBrush(at); });
    synchronizeDisplay();
    return true;
}

bool CanvasView::brushMouseUp(QPointF viewPoint, Qt::KeyboardModifiers modifiers)
{
    // While the project is busy the stroke stays open; the next press commits it.
    if (brushStrokeUnderWay() && session.document && !session.isProjectBusy) {
        QPointF at = documentPoint(viewPoint);
        // A line locked by Shift ends on its axis.
        if (modifiers.testFlag(Qt::ShiftModifier) && lineAnchor) {
            if (!lineLocked)
                at = *lineAnchor;
            else if (lineHorizontal)
                at.setY(lineAnchor->y());
            else
                at.setX(lineAnchor->x());
        }
        runLogged("a brush release", [&] {
            session.continueBrush(at);
            session.finishBrushImmediately();
        });
    }
    return false;
}

bool CanvasView::brushKey(const QKeyEvent &event, bool canvasFocused)
{
    if (canvasFocused && event.key() == Qt::Key_Escape && brushStrokeUnderWay() && !session.isProjectBusy) {
        session.cancelBrush();
        return true;
    }
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // Elsewhere in the window only the bracket keys reach the brush.
    if (!canvasFocused)
        return brushBracket(event.text());
    if (event.key() == Qt::Key_Tab && !event.modifiers().testFlag(Qt::ShiftModifier)) {
        session.cycleToolMode();
        updateCursor();
        updateBrushCursor();
        return true;
    }
    if (event.key() == Qt::Key_B || event.key() == Qt::Key_E) {
        session.selectTool(NavigationTool::brush);
        session.setBrushMode(event.key() == Qt::Key_E ? BrushToolMode::Erase : BrushToolMode::Paint);
        return true;
    }
    const QString text = event.text();
    if (text.size() == 1 && text.at(0).isDigit() && session.usesOpacityKeys()) {
        session.typeOpacityDigit(text.at(0).digitValue());
        return true;
    }
    return brushBracket(text);
}

bool CanvasView::brushBracket(const QString &text)
{
    if (!isBrushTool(session.tool))
        return false;
    if (text == QLatin1String("[") || text == QLatin1String("]"))
        session.changeBrushSize(text == QLatin1String("]"));
    else if (text == QLatin1String("{") || text == QLatin1String("}"))
        session.changeBrushHardness(text == QLatin1String("}"));
    else
        return false;
    return true;
}

void CanvasView::brushFocusLost()
{
    if (brushStrokeUnderWay())
        runLogged("dropping a brush stroke", [&] { session.cancelBrush(); });
}

bool CanvasView::brushStrokeUnderWay() const
{
    return session.brushStroke || session.warpStroke;
}

void CanvasView::beginBrushTipDrag(QPointF viewPoint, Qt::KeyboardModifiers modifiers)
{
    tipDrag = BrushTipDrag{viewPoint, session.brushSettings.size, session.brushSettings.hardness,
                           modifiers.testFlag(Qt::ShiftModifier)};
    brushHover = viewPoint;
    updateBrushCursor();
}

void CanvasView::dragBrushTip(QPointF viewPoint, Qt::KeyboardModifiers modifiers)
{
    if (!tipDrag)
        return;
    tipDrag->hardnessMode = modifiers.testFlag(Qt::ShiftModifier);
    const double dx = viewPoint.x() - tipDrag->start.x();
    BrushSettings settings = session.brushSettings;
    if (tipDrag->hardnessMode) {
        settings.size = tipDrag->startSize;
        settings.hardness = std::clamp(tipDrag->startHardness + dx / 200, 0.0, 1.0);
    } else {
        const double s = std::max(session.viewport.viewScale(), 0.0001);
        // Twice the movement: the outline stays centred on the press, so its edge follows the pointer.
        const double size = std::round(2 * dx / s + tipDrag->startSize);
        settings.size = std::isfinite(size) ? std::clamp(size, 1.0, 2000.0) : tipDrag->startSize;
        settings.hardness = tipDrag->startHardness;
    }
    if (!(settings == session.brushSettings))
        session.setBrushSettings(settings);
    brushHover = tipDrag->start;
    updateBrushCursor();
}

void CanvasView::endBrushTipDrag(QPointF viewPoint)
{
    tipDrag.reset();
    brushHover = viewPoint;
    updateBrushCursor();
}

void CanvasView::updateBrushCursor()
{
    const bool visible = isBrushTool(session.tool) && !spaceHeld && !handPanning && !picking() && !middlePanning
        && !middleZoom && session.document;
    const double size = session.brushStroke ? session.brushStroke->settings.size : session.brushSettings.size;
    std::optional<QPointF> marker;
    QImage preview;
    if (visible && session.tool == NavigationTool::cloneStamp && brushHover && session.document) {
        const QSizeF documentSize(session.document->width, session.document->height);
        const QPointF at = documentPoint(*brushHover);
        if (const std::optional<QPointF> source = session.cloneSamplePoint(at))
            marker = session.viewport.viewPoint(*source, documentSize);
        const std::optional<QPointF> offset = session.cloneStrokeOffset(at);
        if (offset && !session.brushStroke && !altHeld)
            preview = clonePreview(at + *offset, size, *session.document);
    }
    const QImage tip = preview.isNull() ? QImage() : cloneTip(size, session.brushSettings.hardness);
    std::optional<double> hardness;
    if (tipDrag && tipDrag->hardnessMode)
        hardness = session.brushSettings.hardness;
    const double diameter = std::max(1.0, session.viewport.viewScale() * size);
    const QRegion region = brushCursor.update(visible ? brushHover : std::nullopt, diameter, hardness, marker,
                                              preview, session.brushSettings.opacity, tip);
    if (!region.isEmpty())
        update(region);
}

QImage CanvasView::clonePreview(QPointF centre, double size, const CanvasDocument &document)
{
    const double zoom = session.viewport.viewScale() * session.viewport.devicePixelRatio;
    const int depth = int(session.history.undoEntries().size());
    const bool allLayers = session.cloneSettings.allLayers;
    if (clonePreviewCache && samePoint(clonePreviewCache->centre, centre) && clonePreviewCache->size == size
        && clonePreviewCache->zoom == zoom && clonePreviewCache->brushRevision == session.previewRevision
        && clonePreviewCache->historyDepth == depth && clonePreviewCache->allLayers == allLayers
        && clonePreviewCache->activeLayer == session.activeLayerID)
        return clonePreviewCache->image;
    QImage result;
    const double wanted = std::ceil(zoom * size);
    const int side = int(std::isfinite(wanted) ? std::clamp(wanted, 1.0, kClonePreviewSide) : 1);
    try {
        result = BrushRaster::context(side, side, false);
        QPainter painter(&result);
        if (!painter.isActive() || !(size > 0))
            throw RasterError(RasterError::renderFailed);
        painter.scale(side / size, side / size);
        painter.translate(size / 2 - centre.x(), size / 2 - centre.y());
        if (allLayers) {
            session.drawLiveComposite(document, painter, false);
        } else if (const LayerHandle layer = session.activeLayer(); layer && layer->image) {
            const LayerTransform placement = session.displayedTransform(*layer);
            LayerRenderer::Options options;
            if (layer->image->snapshot)
                TiledLayerRenderer::drawRaster(layer->image->snapshot, placement, placement.center(), painter, options);
            else
                LayerRenderer::draw(layer->image->image(), placement, placement.center(), painter, options);
        }
    } catch (const RasterError &e) {
        qCWarning(lcRendering) << "the clone preview cannot be drawn:" << e.what();
        result = QImage();
    }
    clonePreviewCache = ClonePreviewCache{centre, size, zoom, session.previewRevision, depth, allLayers,
                                          session.activeLayerID, result};
    return result;
}

QImage CanvasView::cloneTip(double size, double hardness)
{
    if (cloneTipCache && cloneTipCache->size == size && cloneTipCache->hardness == hardness)
        return cloneTipCache->image;
    QImage result;
    const double wanted = std::ceil(size);
    const int side = int(std::isfinite(wanted) ? std::clamp(wanted, 1.0, 2100.0) : 1);
    try {
        BrushSettings settings;
        // The engine paints tips of at least one pixel: a smaller brush covers its one pixel.
        settings.size = std::clamp(size, 1.0, 2100.0);
        settings.hardness = std::clamp(hardness, 0.0, 1.0);
        settings.color = PaletteColor{1, 1, 1};
        settings.opacity = 1;
        settings.smoothing = 0;
        settings.blurRadius = 5;
        const QImage blank = BrushRaster::context(side, side, false);
        ImageLayer layer(ImportedImage(blank, QImage(), QStringLiteral("Tip")), QPointF(0, 0));
        layer.name = QStringLiteral("Tip");
        BrushStroke stroke(layer, false, settings, QSizeF(side, side), false);
        stroke.append(QPointF(side / 2.0, side / 2.0));
        stroke.flush();
        const BrushStroke::PaintedRaster painted = stroke.paintSnapshot();
        result = BrushRaster::context(side, side, false);
        QPainter painter(&result);
        BrushRaster::draw(painted.image.image(), painted.bounds, painter);
    } catch (const ProjectError &e) {
        qCWarning(lcRendering) << "the clone tip cannot be painted:" << e.what();
        result = QImage();
    } catch (const RasterError &e) {
        qCWarning(lcRendering) << "the clone tip cannot be painted:" << e.what();
        result = QImage();
    }
    cloneTipCache = CloneTipCache{size, hardness, result};
    return result;
}
