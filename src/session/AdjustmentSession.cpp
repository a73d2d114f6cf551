/*
 * Helpers for the adjustment edits: deferred callbacks on the session's thread, previews of levels
 * and hue/saturation jobs, and texts for failures. Both previewAtLevel() overloads take the source
 * at the job's level, work out which part to cover, and then either adjust that part's pixels in
 * strips, where a stop can interrupt, or run the whole filter on it. settledTarget() and
 * straightPixel() read the layer and the colour that an edit starts from.
 */
#include "session/AdjustmentSession.h"

#include "filters/HueSaturationFilter.h"
#include "filters/LevelsFilter.h"
#include "filters/ReducedPreview.h"
#include "raster/BrushRaster.h"
#include "raster/Logging.h"
#include "raster/RenderStop.h"
#include "session/CommitChecks.h"
#include "session/EditorSession.h"

#include <QMetaObject>
#include <QPainter>
#include <QTimer>
#include <QUnhandledException>

#include <algorithm>
#include <cmath>

namespace AdjustmentSession {

void post(QObject *session, std::function<void()> completion)
{
    if (!completion)
        return;
    // Queued even when called on the session's own thread, so the completion runs only after the
    // caller has returned to the event loop. If the session is destroyed first, Qt drops the call.
    QMetaObject::invokeMethod(
        session,
        [completion = std::move(completion)] {
            // Qt does not support exceptions that leave an event handler, so they end here in the
            // log.
            try {
                completion();
            } catch (const std::exception &error) {
                qCWarning(lcApp) << "an adjustment completion failed:" << error.what();
            } catch (...) {
                qCWarning(lcApp) << "an adjustment completion failed";
            }
        },
        Qt::QueuedConnection);
}

void afterRest(QObject *session, std::function<void()> full)
{
    // The session is the timer's context, so nothing fires once it is destroyed. Calls are not
    // merged: two calls in a row run two callbacks.
    QTimer::singleShot(restMilliseconds, session, [full = std::move(full)] {
        try {
            full();
        } catch (const std::exception &error) {
            qCWarning(lcApp) << "a full-resolution preview could not start:" << error.what();
        } catch (...) {
            qCWarning(lcApp) << "a full-resolution preview could not start";
        }
    });
}

namespace {

// About this many pixels are adjusted between two looks at a stop.
constexpr qint64 stripPixels = 4'000'000;

// adjust(pixels, width, rows, bytesPerLine) over the rows in strips under `stop` (RenderStop),
// stopping between two when it is raised; in one go without a stop.
template <typename Adjust>
void inStrips(uchar *pixels, int width, int height, qsizetype line, const std::atomic<bool> *stop, Adjust adjust)
{
    if (!stop) {
        adjust(pixels, width, height, line);
        return;
    }
    // check() takes no argument and relies on this guard, which therefore has to stay in scope for
    // the whole loop.
    const RenderStop guard(stop);
    // A width of 2000 gives strips of 2000 rows, so 5000 rows are done as 2000, 2000 and 1000. A
    // width of 1,000,000 would give 4 rows and is raised to 16. The inner max() calls prevent a
    // division by zero and keep the upper bound from falling below the lower one, which std::clamp
    // requires.
    const int strip = int(std::clamp<qint64>(stripPixels / std::max(width, 1), 16, std::max(height, 16)));
    for (int top = 0; top < height; top += strip) {
        RenderStop::check();
        adjust(pixels + top * line, width, std::min(strip, height - top), line);
    }
}

} // namespace

QImage previewAtLevel(const LevelsJob &job, const std::atomic<bool> *stop)
{
    const ReducedPreview reduced = ReducedPreview::atLevel(job.image, job.transform, job.level);
    // The job's region narrows the work only on reduced levels; at level 0 it is ignored.
    const QRect part = ReducedPreview::covering(reduced.image.size(), reduced.toDocument,
                                                job.level > 0 ? job.region : std::nullopt, ReducedPreview::smoothedMargin);
    // Without a clip the result depends on the pixel values alone, so the part can be adjusted
    // directly. A clip or identity settings go through LevelsFilter::run() below, which is not
    // handed `stop`.
    if (!job.clip && !job.settings.isIdentity())
        return ReducedPreview::adjustedPart(reduced.image, part, [&](uchar *pixels, int w, int h, qsizetype line) {
            inStrips(pixels, w, h, line, stop, [&job](uchar *rows, int width, int count, qsizetype bytes) {
                LevelsFilter::adjust(rows, width, count, bytes, job.settings);
            });
        });
    return ReducedPreview::renderedPart(reduced.image, reduced.toDocument, part,
                                        [&job](const QImage &image, const QTransform &toDocument) {
                                            // Image and transform are replaced together, because
                                            // the part has its own origin and needs the matching
                                            // mapping to the document. The caller's job stays
                                            // untouched.
                                            LevelsJob partJob = job;
                                            partJob.image = image;
                                            partJob.transform = toDocument;
                                            return LevelsFilter::run(partJob);
                                        });
}

AdjustedPixels previewAtLevel(const HueSaturationJob &job, const std::atomic<bool> *stop)
{
    const ReducedPreview reduced = ReducedPreview::atLevel(job.source, job.transform, job.level);
    const QRect part = ReducedPreview::covering(reduced.image.size(), reduced.toDocument,
                                                job.level > 0 ? job.region : std::nullopt, ReducedPreview::smoothedMargin);
    // A requested thumbnail also rules out the direct route, since only HueSaturationFilter::run()
    // delivers one.
    if (!job.clip && !job.thumbnail)
        return AdjustedPixels{
            ReducedPreview::adjustedPart(reduced.image, part,
                                         [&](uchar *pixels, int w, int h, qsizetype line) {
                                             inStrips(pixels, w, h, line, stop,
                                                      [&job](uchar *rows, int width, int count, qsizetype bytes) {
                                                          HueSaturationFilter::adjust(rows, width, count, bytes,
                                                                                      job.settings);
                                                      });
                                         }),
            std::nullopt};
    std::optional<QImage> thumbnail;
    QImage image = ReducedPreview::renderedPart(reduced.image, reduced.toDocument, part,
                                                [&](const QImage &source, const QTransform &toDocument) {
                                                    HueSaturationJob partJob = job;
                                                    partJob.source = source;
                                                    partJob.transform = toDocument;
                                                    AdjustedPixels out = HueSaturationFilter::run(partJob);
                                                    // renderedPart() takes back just an image, so the
                                                    // thumbnail leaves the callback through this
                                                    // captured variable.
                                                    thumbnail = out.thumbnail;
                                                    return out.image;
                                                });
    return AdjustedPixels{std::move(image), job.thumbnail ? thumbnail : std::nullopt};
}

std::optional<QRectF> visibleRegion(const EditorSession &session)
{
    if (!session.document || session.viewport.viewWidth <= 0 || session.viewport.viewHeight <= 0)
        return std::nullopt;
    return session.viewport.visibleDocumentRect(QSizeF(session.document->width, session.document->height));
}

QString failureText(const std::exception_ptr &failure)
{
    // The order of the handlers matters: QUnhandledException and bad_alloc both derive from
    // std::exception and would be swallowed by its handler if that came first. A wrapper is
    // unpacked by recursion. An empty wrapper or an empty message falls through to the generic
    // text. `failure` must not be null, as rethrow_exception requires.
    try {
        std::rethrow_exception(failure);
    } catch (const QUnhandledException &wrapped) {
        if (wrapped.exception())
            return failureText(wrapped.exception());
    } catch (const std::bad_alloc &) {
        return CommitChecks::renderFailedMessage();
    } catch (const std::exception &error) {
        qCWarning(lcApp) << "an adjustment job failed:" << error.what();
        const QString text = QString::fromUtf8(error.what());
        if (!text.isEmpty())
            return text;
    } catch (...) {
        qCWarning(lcApp) << "an adjustment job failed";
    }
    return EditorSession::genericJobFailureMessage();
}

QString changedLayerMessage()
{
    return QStringLiteral("The layer changed while the adjustment was applied; nothing was changed.");
}

std::optional<ImageLayer> settledTarget(EditorSession &session, std::function<void()> reopen)
{
    // An empty result here means the caller must not go on now; `reopen` has been handed to the
    // session.
    if (!session.settledAtOnce(std::move(reopen)))
        return std::nullopt;
    session.cancelCrop();
    session.cancelLasso();
    const LayerHandle active = session.activeLayer();
    if (!active || !session.document)
        return std::nullopt;
    // Returned as a copy, so the caller's layer does not change when the document's layer is
    // replaced.
    return *active;
}

std::optional<std::array<double, 3>> straightPixel(const ImportedImage &raster, QPointF point)
{
    // A canvas of one pixel receives just the pixel under the point, so the source image's own
    // format does not matter to the reads below.
    QImage pixel = BrushRaster::context(1, 1, false);
    pixel.fill(Qt::transparent);
    {
        QPainter painter(&pixel);
        // floor() picks the pixel that contains the point: (3.7, 2.2) reads pixel (3, 2), and x =
        // -0.5 gives -1, outside the image, where truncation would wrongly give 0.
        BrushRaster::draw(raster.image(), QRectF(0, 0, 1, 1), painter,
                          QRectF(std::floor(point.x()), std::floor(point.y()), 1, 1));
    }
    const uchar *bytes = pixel.constBits();
    const double alpha = bytes[3];
    if (alpha == 0)
        return std::nullopt;
    // Dividing by alpha undoes the premultiplication: bytes 64, 32, 0 with alpha 128 give 0.5,
    // 0.25 and 0. The cap holds a channel that exceeds alpha at 1.
    return std::array<double, 3>{std::min(bytes[0] / alpha, 1.0), std::min(bytes[1] / alpha, 1.0),
                                 std::min(bytes[2] / alpha, 1.0)};
}

} // namespace AdjustmentSession
