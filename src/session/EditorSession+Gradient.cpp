// The gradient tool: a pending gradient previewed in a stroke over the layer or its mask, whose
// line can be dragged again until it is applied as one raster edit or cancelled.
#include "session/EditorSession.h"

#include <QMetaObject>

#include <cmath>
#include <exception>
#include <memory>
#include <utility>

namespace {

// A preview fill of more grid pixels runs in the background, so that the window keeps answering
// while a large layer is filled (its pixels drawn into the stroke's tiles, then the gradient).
constexpr qint64 kBackgroundGradientPixels = 2'000'000;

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
        if (isProjectBusy || gradientEdit->commitWhenFilled)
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
    gradientEdit = GradientEdit();
    gradientEdit->stroke = std::move(stroke);
    gradientEdit->start = point;
    gradientEdit->end = point;
    ++previewRevision;
    Q_EMIT changed();
}

void EditorSession::moveGradient(std::optional<QPointF> start, std::optional<QPointF> end)
{
    if (!gradientEdit || isProjectBusy || gradientEdit->commitWhenFilled)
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
        // The line moves at once; its fill follows when the one under way has landed.
        if (gradientEdit->filling) {
            gradientEdit->refillWanted = true;
            ++previewRevision;
            Q_EMIT changed();
            return;
        }
        const std::shared_ptr<BrushStroke> stroke = gradientEdit->stroke;
        std::optional<BrushStroke::GradientWork> work;
        try {
            work = stroke->gradientWork(gradientSettings.shape, gradientEdit->start, gradientEdit->end,
                                        gradientColors(stroke->onMask), gradientSettings.opacity);
            if (work->pixelCount() <= kBackgroundGradientPixels) {
                work->run();
                stroke->applyGradient(std::move(*work));
                work.reset();
                gradientEdit->reduced = QImage();
            }
        } catch (...) {
            const QString message = failureMessage("a gradient preview");
            cancelGradient();
            setBrushError(message);
            return;
        }
        if (work) {
            fillGradientInBackground(stroke, std::move(*work));
            return;
        }
    }
    ++previewRevision;
    Q_EMIT changed();
}

void EditorSession::fillGradientInBackground(const std::shared_ptr<BrushStroke> &stroke,
                                             BrushStroke::GradientWork work)
{
    gradientEdit->filling = true;
    const std::weak_ptr<BrushStroke> filled = stroke;
    const auto isFilled = [this, filled] {
        const std::shared_ptr<BrushStroke> now = filled.lock();
        return now && gradientEdit && gradientEdit->stroke == now;
    };
    JobEnd end;
    end.name = "a gradient preview";
    end.isCurrent = isFilled;
    end.showFailure = [this, isFilled](const QString &message) {
        if (isFilled()) {
            cancelGradient();
            setBrushError(message);
        }
    };
    // Whatever became of the fill: the next change is filled, or a commit that waited goes ahead.
    end.settle = [this, isFilled] {
        if (!isFilled())
            return;
        gradientEdit->filling = false;
        ++previewRevision;
        Q_EMIT changed();
        if (!gradientEdit)
            return;
        if (std::exchange(gradientEdit->refillWanted, false)) {
            refreshGradient();
            return;
        }
        if (gradientEdit->commitWhenFilled) {
            std::function<void()> done = std::move(*gradientEdit->commitWhenFilled);
            gradientEdit->commitWhenFilled.reset();
            commitGradient(std::move(done));
        }
    };
    work.wantsReduced = true;
    runJob(
        [work = std::move(work)]() mutable {
            work.run();
            return std::make_shared<BrushStroke::GradientWork>(std::move(work));
        },
        [this, filled](const std::shared_ptr<BrushStroke::GradientWork> &done) {
            if (const std::shared_ptr<BrushStroke> stroke = filled.lock()) {
                gradientEdit->reduced = std::move(done->reduced);
                stroke->applyGradient(std::move(*done));
            }
        },
        std::move(end));
}

void EditorSession::cancelGradient()
{
    if (!gradientEdit)
        return;
    // A commit that waited for the preview's fill finds nothing pending: its continuation runs.
    std::optional<std::function<void()>> waiting = std::move(gradientEdit->commitWhenFilled);
    gradientEdit.reset();
    ++previewRevision;
    Q_EMIT changed();
    if (waiting && *waiting)
        QMetaObject::invokeMethod(this, std::move(*waiting), Qt::QueuedConnection);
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
    // The preview is being filled: the commit takes the fill of the last change once it lands.
    if (gradientEdit->filling) {
        std::optional<std::function<void()>> &waiting = gradientEdit->commitWhenFilled;
        if (!waiting) {
            waiting = std::move(done);
        } else if (done) {
            waiting = [first = std::move(*waiting), then = std::move(done)] {
                if (first)
                    first();
                then();
            };
        }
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
