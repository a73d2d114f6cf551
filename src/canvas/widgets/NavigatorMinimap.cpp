// The navigator: the picture of the whole document, the outline of the view and moving the view
// by a click or drag.
#include "canvas/widgets/NavigatorMinimap.h"

#include "app/RunLogged.h"
#include "canvas/NavigatorGeometry.h"
#include "raster/Logging.h"
#include "render/FrameComposer.h"
#include "session/EditorSession.h"

#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const QString kVisibleKey = QStringLiteral("navigator.visible");
// The longer side of the rendered picture.
constexpr int kPictureSide = 300;

// The session's display state (pending transforms, mask placements, blend previews) of the
// document's layers, held as values so that a render on another thread reads nothing live.
FrameComposer::Display frozenDisplay(const EditorSession &session, const CanvasDocument &document)
{
    // The three callbacks of the display share one Frozen through a shared_ptr, so copying the
    // display copies no hashes. It is filled once, in the loop below, and only read afterwards.
    struct Frozen
    {
        QHash<QUuid, LayerTransform> transforms;
        QHash<QUuid, std::optional<LayerTransform>> maskPlacements;
        QHash<QUuid, LayerBlendMode> blendModes;
    };
    auto frozen = std::make_shared<Frozen>();
    for (const ImageLayer &layer : document.layers) {
        frozen->transforms.insert(layer.id, session.displayedTransform(layer));
        frozen->maskPlacements.insert(layer.id, session.displayedMaskPlacement(layer));
        frozen->blendModes.insert(layer.id, session.displayedBlendMode(layer));
    }
    FrameComposer::Display display;
    display.transform = [frozen](const ImageLayer &layer) {
        // A layer whose id was not captured falls back to its own stored transform.
        return frozen->transforms.value(layer.id, layer.transform);
    };
    display.maskPlacement = [frozen](const ImageLayer &layer) -> std::optional<LayerTransform> {
        // The captured value is itself optional, so it is looked up by iterator: an entry holding
        // nullopt means "no placement" and must not fall through to the layer's own mask
        // placement, which serves only ids that were not captured.
        const auto found = frozen->maskPlacements.constFind(layer.id);
        if (found != frozen->maskPlacements.constEnd())
            return *found;
        return layer.mask ? layer.mask->placement : std::nullopt;
    };
    display.blendMode = [frozen](const ImageLayer &layer) {
        return frozen->blendModes.value(layer.id, layer.blendMode);
    };
    return display;
}

} // namespace

bool operator==(const NavigatorMinimap::RenderKey &a, const NavigatorMinimap::RenderKey &b)
{
    return a.documentID == b.documentID && a.documentSize == b.documentSize && a.layers == b.layers
        && a.previewRevision == b.previewRevision;
}

NavigatorMinimap::NavigatorMinimap(EditorSession &session, QWidget *parent)
    : QWidget(parent)
    , session(session)
{
    setObjectName(QStringLiteral("navigatorMinimap"));
    setAccessibleName(QStringLiteral("Navigator"));
    setAccessibleDescription(QStringLiteral("Click or drag to move the view"));
    setCursor(Qt::ArrowCursor);
    timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("navigatorWait"));
    timer->setSingleShot(true);
    // Each start() of the running timer begins the wait anew: changes at 0, 100 and 200 ms lead to
    // one render at 450 ms.
    timer->setInterval(250);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this] { runLogged("rendering the navigator", [this] { render(); }); });
    connect(&session, &EditorSession::changed, this,
            [this] { runLogged("synchronising the navigator", [this] { synchronize(); }); });
    // changed() reports only later changes, so the state at construction is taken up here.
    synchronize();
}

NavigatorMinimap::~NavigatorMinimap() = default;

bool NavigatorMinimap::visibleSetting()
{
    return QSettings().value(kVisibleKey, false).toBool();
}

void NavigatorMinimap::setVisibleSetting(bool visible)
{
    // Only stores the value; a navigator on screen follows at its next synchronize().
    QSettings().setValue(kVisibleKey, visible);
}

QSizeF NavigatorMinimap::sizeFor(QSizeF document)
{
    // Written as negated comparisons so that a NaN side gives the empty size too.
    if (!(document.width() > 0) || !(document.height() > 0))
        return QSizeF(0, 0);
    // The tighter side decides. 1920 x 1080 gives min(0.0833, 0.0656), hence 126 x 71. Small
    // documents are enlarged: 10 x 10 becomes 90 x 90.
    const double k = std::min(90 / document.height(), 126 / document.width());
    return QSizeF(std::round(document.width() * k), std::round(document.height() * k));
}

NavigatorMinimap::RenderKey NavigatorMinimap::currentKey() const
{
    RenderKey made;
    made.previewRevision = session.previewRevision;
    if (!session.document)
        return made;
    const CanvasDocument &document = *session.document;
    made.documentID = document.id;
    made.documentSize = QSizeF(document.width, document.height);
    // The key holds its own list of layers, so a later edit in the session shows up as a
    // difference from it.
    made.layers.assign(document.layers.begin(), document.layers.end());
    return made;
}

void NavigatorMinimap::synchronize()
{
    const bool shown = visibleSetting() && !session.canvasOnly && session.document && session.viewport.zoom >= 3.0;
    // Dropping the key makes isCurrent fail for a render still running, and dropping the picture
    // makes the next showing render at once instead of after the wait.
    if (!shown) {
        hide();
        image = QImage();
        key.reset();
        timer->stop();
        return;
    }
    show();
    const QSizeF size = sizeFor(QSizeF(session.document->width, session.document->height));
    setFixedSize(int(std::lround(size.width())), int(std::lround(size.height())));
    RenderKey made = currentKey();
    // The picture's inputs are unchanged, but the view may have moved, so the outline is repainted
    // without a new render.
    if (key && *key == made) {
        update();
        return;
    }
    // Must be set before render(), which returns without a key and copies this one to recognise
    // its result.
    key = std::move(made);
    // With a picture to show, the old one stays on screen during the wait.
    if (image.isNull())
        render();
    else
        timer->start();
    update();
}

void NavigatorMinimap::render()
{
    if (!session.document || !key)
        return;
    // One job runs at a time. Any number of requests during it collapse into a single follow-up,
    // which takes the key and document as they are by then.
    if (rendering) {
        renderAgain = true;
        return;
    }
    rendering = true;
    // The document and display are copied on this thread and captured by value, so the job itself
    // never touches the widget.
    const CanvasDocument document = *session.document;
    const FrameComposer::Display display = frozenDisplay(session, document);
    const RenderKey renderedKey = *key;
    // The widget may be destroyed before the job ends; the pointer is then null and each callback
    // does nothing.
    QPointer<NavigatorMinimap> self(this);
    EditorSession::JobEnd end;
    end.name = "the navigator's picture";
    // A picture of what is no longer shown is dropped.
    end.isCurrent = [self, renderedKey] { return self && self->key && *self->key == renderedKey; };
    end.showFailure = [](const QString &message) {
        qCWarning(lcRendering).noquote() << "the navigator's picture could not be made:" << message;
    };
    // The only place that clears `rendering`; until it runs, further requests merely set
    // `renderAgain`. That flag is cleared before the follow-up starts, or every render would be
    // followed by another.
    end.settle = [self] {
        if (!self)
            return;
        self->rendering = false;
        if (self->renderAgain) {
            self->renderAgain = false;
            self->render();
        }
    };
    session.runJob([document, display] { return EditorSession::navigatorImage(document, display, kPictureSide); },
                   [self](std::optional<QImage> made) {
                       if (!self)
                           return;
                       // Without a result the picture becomes null, so the next change of the key
                       // renders at once.
                       self->image = made.value_or(QImage());
                       self->update();
                       Q_EMIT self->rendered();
                   },
                   std::move(end));
}

void NavigatorMinimap::centre(QPointF point)
{
    if (!session.document)
        return;
    const QSizeF documentSize(session.document->width, session.document->height);
    const NavigatorGeometry geometry{documentSize, sizeFor(documentSize)};
    session.viewport.centerView(geometry.documentPoint(point), documentSize);
    // Also reaches this widget's synchronize(), which repaints the outline at its new place.
    Q_EMIT session.changed();
}

void NavigatorMinimap::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        runLogged("a navigator press", [&] { centre(event->position()); });
}

void NavigatorMinimap::mouseMoveEvent(QMouseEvent *event)
{
    // For a move event button() is always NoButton; the held buttons are in buttons().
    if (event->buttons().testFlag(Qt::LeftButton))
        runLogged("a navigator drag", [&] { centre(event->position()); });
}

void NavigatorMinimap::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    runLogged("painting the navigator", [&] {
        const QRectF r(0, 0, width(), height());
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath rounded;
        rounded.addRoundedRect(r, 4, 4);
        painter.setClipPath(rounded, Qt::ReplaceClip);
        // Stands in for the picture until the first render arrives, and lies under any transparent
        // parts of it.
        painter.fillRect(r, QColor::fromRgbF(0.11, 0.11, 0.11, 1));
        if (!image.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(r, image);
        }
        if (session.document) {
            const QSizeF documentSize(session.document->width, session.document->height);
            const NavigatorGeometry geometry{documentSize, r.size()};
            // The view can reach beyond the document; only the part over the picture is outlined,
            // and nothing when they do not meet.
            const QRectF shown = geometry.thumbnailRect(session.viewport.visibleDocumentRect(documentSize))
                                     .intersected(geometry.imageRect());
            if (shown.width() > 0 && shown.height() > 0) {
                painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 2.5, Qt::SolidLine,
                                    Qt::SquareCap, Qt::BevelJoin));
                painter.setBrush(Qt::NoBrush);
                // Inset by half of the 2.5 pen so that the stroke stays inside the shown area: 40
                // wide gives a 37.5 rectangle whose stroke covers 40. The minimum of 3 keeps the
                // rectangle's sides at 0.5 or more, where a tiny view would turn them negative.
                painter.drawRect(QRectF(shown.x() + 1.25, shown.y() + 1.25, std::max(3.0, shown.width()) - 2.5,
                                        std::max(3.0, shown.height()) - 2.5));
            }
        }
        // The border is drawn without the clip, which would cut into its antialiased corners.
        painter.setClipping(false);
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.25), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(Qt::NoBrush);
        // Half a pixel in, the 1-pixel line fills the outermost pixels; the radius 3.5 along its
        // middle matches the clip's outer radius of 4.
        painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 3.5, 3.5);
    });
}
