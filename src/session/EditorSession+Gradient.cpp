// The gradient tool: a pending gradient previewed in a stroke over the layer or its mask, whose
// line can be dragged again until it is applied as one raster edit or cancelled.
#include "session/EditorSession.h"

#include <QMetaObject>

#include <cmath>
#include <exception>
#include <utility>

namespace {

bool isFinitePoint(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

QColor opaque(const PaletteColor &color, double alpha)
{
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(alpha));
}

// The user message of a failure while making or filling the preview.
QString failureMessage(const char *what)
{
    EditorSession::JobEnd end;
    end.name = what;
    return EditorSession::jobFailureMessage(std::current_exception(), end)
        .value_or(EditorSession::genericJobFailureMessage());
}

} // namespace

std::array<QColor, 2> EditorSession::gradientColors(bool grey) const
{
    const PaletteColor foreground = paletteColor(false);
    const PaletteColor background = paletteColor(true);
    std::array<QColor, 2> colors{opaque(foreground, 1),
                                 gradientSettings.style == GradientStyle::foregroundToBackground
                                     ? opaque(background, 1)
                                     : opaque(foreground, 0)};
    if (grey) {
        for (QColor &color : colors) {
            const float red = color.redF();
            color = QColor::fromRgbF(red, red, red, color.alphaF());
        }
    }
    if (gradientSettings.reverse)
        std::swap(colors[0], colors[1]);
    return colors;
}

void EditorSession::setGradientSettings(const GradientSettings &settings)
{
    gradientSettings = settings;
    refreshGradient();
    Q_EMIT changed();
}

void EditorSession::beginGradient(QPointF point)
{
    if (!isFinitePoint(point))
        return;
    const LayerHandle active = activeLayer();
    if (tool != NavigationTool::gradient || !active)
        return;
    const ImageLayer layer = *active;
    if (!canPaint() && !gradientEdit) {
        setBrushError(paintRefusal());
        return;
    }
    // A press on the layer and target of the pending gradient starts its line again.
    if (gradientEdit && gradientEdit->stroke->layer.id == layer.id && gradientEdit->stroke->onMask == isMaskSelected) {
        if (isProjectBusy)
            return; // the stroke is being committed
        gradientEdit->start = point;
        gradientEdit->end = point;
        refreshGradient();
        return;
    }
    if (!canPaint())
        return;
    finishOpacityEdit();

    // Settings that only have to pass the stroke's checks; the fill uses none of them.
    BrushSettings settings;
    settings.size = 40;
    settings.hardness = 1;
    settings.color = PaletteColor{0, 0, 0};
    settings.opacity = 1;
    settings.smoothing = 0;
    settings.blurRadius = 5;
    settings.erase = false;
    settings.heal = false;
    settings.healMode = SpotHealingMode(0);
    std::shared_ptr<BrushStroke> stroke;
    try {
        stroke = makeRasterEdit(layer, settings, true);
    } catch (...) {
        setBrushError(failureMessage("a gradient preview"));
        return;
    }
    setBrushError(std::nullopt);
    gradientEdit = GradientEdit{std::move(stroke), point, point};
    ++previewRevision;
    Q_EMIT changed();
}

void EditorSession::moveGradient(std::optional<QPointF> start, std::optional<QPointF> end)
{
    if (!gradientEdit || isProjectBusy)
        return;
    if ((start && !isFinitePoint(*start)) || (end && !isFinitePoint(*end)))
        return;
    if (start)
        gradientEdit->start = *start;
    if (end)
        gradientEdit->end = *end;
    refreshGradient();
}

void EditorSession::endGradientDrag()
{
    if (gradientEdit && !gradientEdit->fillable())
        cancelGradient();
}

void EditorSession::refreshGradient()
{
    if (!gradientEdit)
        return;
    // A stroke handed to a running commit is read by the job and stays as it is.
    if (committingRaster && committingRaster->stroke == gradientEdit->stroke)
        return;
    if (gradientEdit->fillable()) {
        BrushStroke &stroke = *gradientEdit->stroke;
        try {
            stroke.fillGradient(gradientSettings.shape, gradientEdit->start, gradientEdit->end,
                                gradientColors(stroke.onMask), gradientSettings.opacity);
        } catch (...) {
            const QString message = failureMessage("a gradient preview");
            cancelGradient();
            setBrushError(message);
            return;
        }
    }
    ++previewRevision;
    Q_EMIT changed();
}

void EditorSession::cancelGradient()
{
    if (!gradientEdit)
        return;
    gradientEdit.reset();
    ++previewRevision;
    Q_EMIT changed();
}

void EditorSession::resolveGradient()
{
    if (gradientEdit)
        QMetaObject::invokeMethod(this, [this] { commitGradient({}); }, Qt::QueuedConnection);
}

void EditorSession::commitGradient(std::function<void()> done)
{
    const auto post = [this, &done] {
        if (done)
            QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
    };
    if (!gradientEdit || isProjectBusy) {
        post();
        return;
    }
    if (!gradientEdit->fillable()) {
        cancelGradient();
        post();
        return;
    }
    std::shared_ptr<BrushStroke> stroke = gradientEdit->stroke;
    const QString title = stroke->onMask ? QStringLiteral("Gradient Mask") : QStringLiteral("Gradient");
    commitRasterEdit(stroke, title, {}, [this, stroke, done = std::move(done)] {
        if (gradientEdit && gradientEdit->stroke == stroke)
            cancelGradient();
        if (done)
            done();
    });
}
