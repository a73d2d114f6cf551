#pragma once

#include "document/ImageLayer.h"
#include "document/LayerEffects.h"
#include "document/LayerTransform.h"
#include "raster/ImageIdentity.h"
#include "raster/ImportedImage.h"
#include "render/LayerEffectsRenderer.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QThreadPool>
#include <QUuid>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The effects images the canvas draws, one per layer, rendered off the GUI thread. A paint asks
// `preview` for each layer with effects and gets at once the best image there is (the finished
// result, one of the layer's last three, the previous image while a new one renders, or an image
// an edit handed over); a change of the layer schedules a render 60 ms later on the cache's own
// thread, reduced so that all previews together stay within about 4096 × 4096 pixels. Where a
// reduced preview is coarser than the screen, the full-size effects are rendered after it, so
// that at 100 % the canvas shows what export writes. A landed render calls the caller back on
// the GUI thread. Every member but the job body runs on the thread that owns the cache.
class EffectsPreviewCache : public QObject
{
    Q_OBJECT

public:
    // An effects image ready to draw: rendered ones are placed with
    // LayerEffectsRenderer::placed(layer placement, image, margins), seeded ones at `transform`.
    struct Result
    {
        QImage image;
        LayerEffectsRenderer::Margins margins{0, 0, 0, 0};
        std::optional<LayerTransform> transform;
    };

    // Everything a render depends on.
    struct Request
    {
        QUuid token;
        ImportedImage image;
        std::optional<QImage> mask; // grey, aligned with the layer raster
        std::optional<ImageIdentity> maskIdentity; // the layer's own enabled mask
        std::optional<qint64> maskPreview;         // cache key of a mask raster being previewed
        std::optional<LayerTransform> maskPlacement;
        LayerTransform transform;
        LayerEffects visible; // the document effects that are shown
        LayerEffects effects; // those mapped to the working raster through the placement
        QSize working;        // the size the layer raster is worked at
        int limit = 1536;
        std::shared_ptr<std::atomic<bool>> cancelled;

        // Same pixels, masks and mapped effects at the same limit: a move of a layer whose mask
        // follows it matches, a turn, flip or scale does not.
        bool matches(const Request &other) const;
    };

    struct Entry
    {
        Request request;
        std::optional<Result> result;
        std::optional<Result> full; // the full-size effects of a reduced preview
        bool fullAsked = false;
    };

    explicit EffectsPreviewCache(QObject *parent = nullptr);
    ~EffectsPreviewCache() override;

    // The layer's effects image for its current state; schedules a render when the state
    // changed. `density` is the view's device pixels per document pixel (0: unknown), which
    // decides whether the full-size effects follow a reduced preview; `maskPreview` the cache key
    // of a mask raster shown in place of the stored one. The callback is called on the GUI thread
    // when a render for this request lands.
    std::optional<Result> preview(const ImageLayer &layer, const std::optional<QImage> &mask,
                                  const LayerTransform &transform,
                                  const std::optional<LayerTransform> &maskPlacement,
                                  const std::function<void()> &callback, double density = 0,
                                  std::optional<qint64> maskPreview = std::nullopt);
    // Once per paint, before `preview`: forgets layers without visible effects and sets `limit`.
    void prepare(const std::vector<ImageLayer> &layers);
    // What is held for the layer now; schedules nothing.
    std::optional<Result> rendered(const QUuid &layer) const;
    // Installs a finished effects image with its document placement.
    void seed(const QUuid &layer, const QImage &image, const LayerTransform &transform);
    // Abandons and forgets the layer's current entry.
    void cancel(const QUuid &layer);
    // A render on the calling thread at the current limit (typed text); none and a warning when
    // it cannot be made.
    std::optional<Result> renderNow(const QImage &image, const std::optional<QImage> &mask,
                                    const LayerEffects &effects, const LayerTransform &placement) const;

    // The body of a render job: none and a warning when it cannot be made.
    static std::optional<Result> render(const Request &request);
    // The effects of the image, placed by the placement, reduced so that its padded raster's
    // longest side is at most limit − 8. Throws RasterError.
    static Result scaled(const QImage &image, const std::optional<QImage> &mask, const LayerEffects &effects,
                         const LayerTransform &placement, int limit);
    // The reduction `scaled` uses: 1 when the padded raster fits.
    static double reduction(QSize working, const LayerEffectsRenderer::Margins &margins, int limit);
    // The side limit for n layers with visible effects.
    static int limitFor(long long layers);

    int limit() const { return m_limit; }
    // The layer's current entry; null when it has none.
    const Entry *entryOf(const QUuid &layer) const;

    // Installs a finished render (GUI thread); `full` for the full-size effects after a preview.
    void land(const QUuid &layer, const QUuid &token, const std::optional<Result> &result,
              const std::function<void()> &callback, bool full = false);

private:
    void schedule(const QUuid &layer, const Request &request, const std::function<void()> &callback,
                  bool preview, bool full);

    std::map<QUuid, Entry> m_entries;
    std::map<QUuid, Result> m_seeded;
    std::map<QUuid, std::vector<Entry>> m_recent; // oldest first, at most 3 a layer
    int m_limit = 1536;
    QThreadPool m_pool; // last: destroyed first, waiting for a running job
};
