/*
 * Answers each request for a layer's effects image from three stores: the current entry, the last
 * finished entries and an image handed in by an edit. `prepare` sets the limit that becomes part
 * of a request, so it must run before `preview`, which on a miss replaces the entry and schedules
 * a job. After a short delay the job renders on a one-thread pool from its own copy of the request
 * and posts the result to `land`, which drops it unless the entry still carries the same token.
 * The maps thus stay on the owning thread and need no lock.
 */
#include "render/EffectsPreviewCache.h"

#include "document/ProjectError.h"
#include "raster/Logging.h"
#include "raster/RasterError.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <set>

namespace {

// Previews of all layers together share about this many pixels (4096²).
constexpr double kSharedPixels = 16'777'216;
// Up to 7 layers get this limit (4096 / √7 ≈ 1548 is clamped); with 8 it falls to 1448.
constexpr int kLargestLimit = 1536;
// Must stay above the 8 pixels `reduction` subtracts. Beyond 16384 layers this floor lets the
// total exceed kSharedPixels.
constexpr int kSmallestLimit = 32;
// The timer is not restarted by a newer request: each request has its own, and a superseded one
// finds its cancel flag set.
constexpr int kDebounceMs = 60;
constexpr size_t kRecentPerLayer = 3;

bool anyVisible(const LayerEffects &v)
{
    return v.stroke || v.shadow || v.colorOverlay || v.innerShadow || v.outerGlow || v.innerGlow;
}

// Scales just the two lengths; whatever else the effect holds is left as it is.
template <typename Effect>
void scaleShadow(std::optional<Effect> &effect, double s)
{
    if (effect) {
        effect->distance *= s;
        effect->blur *= s;
    }
}

template <typename Effect>
void scaleSize(std::optional<Effect> &effect, double s)
{
    if (effect)
        effect->size *= s;
}

// Works on a copy, so the caller's effects keep their size. The colour overlay is passed through
// unscaled.
LayerEffects scaledBy(LayerEffects v, double s)
{
    scaleSize(v.stroke, s);
    scaleShadow(v.shadow, s);
    scaleShadow(v.innerShadow, s);
    scaleSize(v.outerGlow, s);
    scaleSize(v.innerGlow, s);
    return v;
}

// A placement that maps the raster one to one, upright: mapping effects through it changes
// nothing.
LayerTransform identityOf(QSize size)
{
    LayerTransform placement;
    placement.x = 0;
    placement.y = 0;
    placement.width = size.width();
    placement.height = size.height();
    placement.angle = 0;
    return placement;
}

// The message of whatever a render threw.
QString failureOf(std::exception_ptr failure)
{
    // Rethrowing lets the handlers pick by type. std::bad_alloc derives from std::exception, so
    // its handler has to come first to give the renderer's message instead of what().
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc &) {
        return QString::fromStdString(RasterError::messageOf(RasterError::renderFailed));
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QString::fromStdString(RasterError::messageOf(RasterError::renderFailed));
    }
}

} // namespace

// The token and the cancel flag are left out, since they differ for each request, and so are the
// mask's pixels, for which its identity and preview key stand.
bool EffectsPreviewCache::Request::matches(const Request &other) const
{
    if (image.identity() != other.image.identity() || maskIdentity != other.maskIdentity
        || maskPreview != other.maskPreview)
        return false;
    if (maskIdentity || other.maskIdentity) {
        if (maskPlacement != other.maskPlacement)
            return false;
        // A mask with a placement of its own stays put while the layer moves, so even a plain move
        // changes which pixels it cuts.
        if (maskPlacement && other.maskPlacement && !(transform == other.transform))
            return false;
    }
    return effects == other.effects && working == other.working && limit == other.limit;
}

EffectsPreviewCache::EffectsPreviewCache(QObject *parent)
    : QObject(parent)
{
    // One thread makes the jobs run one after another in the order their timers fire.
    m_pool.setMaxThreadCount(1);
}

EffectsPreviewCache::~EffectsPreviewCache()
{
    // Jobs not started are dropped; a running one finishes without landing.
    for (auto &[id, entry] : m_entries)
        entry.request.cancelled->exchange(true);
    m_pool.clear();
    // The running job captured `this` and may still post to it, so the members must outlive it.
    // Timers not yet fired and landings already queued go with the QObject.
    m_pool.waitForDone();
}

// 16 layers give 4096 / 4 = 1024. No layers count as one, which avoids dividing by zero.
int EffectsPreviewCache::limitFor(long long layers)
{
    const double side = std::sqrt(kSharedPixels / double(std::max(layers, 1LL)));
    return std::clamp(int(side), kSmallestLimit, kLargestLimit);
}

// A 2000 × 1000 raster with margins of 20 on each side at limit 1536 gives 1528 / 2040 ≈ 0.749.
// The floor of 1 on the longest side keeps an empty raster from dividing by zero.
double EffectsPreviewCache::reduction(QSize working, const LayerEffectsRenderer::Margins &margins, int limit)
{
    const double longest = std::max(double(working.width()) + margins.left + margins.right,
                                    double(working.height()) + margins.top + margins.bottom);
    const double s = (limit - 8) / std::max(1.0, longest);
    return std::min(1.0, s);
}

EffectsPreviewCache::Result EffectsPreviewCache::scaled(const QImage &image, const std::optional<QImage> &mask,
                                                        const LayerEffects &effects, const LayerTransform &placement,
                                                        int limit)
{
    const QSize working = LayerEffectsRenderer::workingSize(image.size(), placement);
    const LayerEffects v = LayerEffectsRenderer::mapped(effects, placement, working.width(), working.height());
    const double s = reduction(working, LayerEffectsRenderer::margins(v), limit);
    // Nothing to reduce: the unmapped effects go in with the real placement, because the renderer
    // does the mapping itself.
    if (!(s < 1)) {
        const LayerEffectsRenderer::Rendered r = LayerEffectsRenderer::render(image, mask, effects, placement);
        return Result{r.image, r.margins, std::nullopt};
    }
    // Each side is rounded on its own and kept at 1 or more: a 4000 × 1 raster at 0.38 would
    // otherwise round to a height of 0.
    const QSize reducedSize(std::max(1, int(std::lround(working.width() * s))),
                            std::max(1, int(std::lround(working.height() * s))));
    const QImage reduced = image.scaled(reducedSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (reduced.isNull())
        throw RasterError(RasterError::renderFailed);
    // The mask is scaled to the reduced raster by the renderer.
    const LayerEffectsRenderer::Rendered r =
        LayerEffectsRenderer::render(reduced, mask, scaledBy(v, s), identityOf(reducedSize));
    return Result{r.image, r.margins, std::nullopt};
}

// Static and fed by the request alone, so the job reads no member that belongs to the owning
// thread.
std::optional<EffectsPreviewCache::Result> EffectsPreviewCache::render(const Request &request)
{
    try {
        return scaled(request.image.image(), request.mask, request.visible, request.transform, request.limit);
    } catch (...) {
        qCWarning(lcRendering) << "an effects preview could not be made:" << failureOf(std::current_exception());
        return std::nullopt;
    }
}

// Blocks the caller and keeps nothing: the result enters none of the stores, and a second call
// renders again.
std::optional<EffectsPreviewCache::Result> EffectsPreviewCache::renderNow(const QImage &image,
                                                                          const std::optional<QImage> &mask,
                                                                          const LayerEffects &effects,
                                                                          const LayerTransform &placement) const
{
    try {
        return scaled(image, mask, effects, placement, m_limit);
    } catch (const RasterError &error) {
        qCWarning(lcRendering) << "typed text's effects could not be made:" << error.what();
    } catch (const ProjectError &error) {
        qCWarning(lcRendering) << "typed text's effects could not be made:" << error.what();
    } catch (const std::bad_alloc &) {
        qCWarning(lcRendering) << "typed text's effects could not be made:"
                               << RasterError::messageOf(RasterError::renderFailed).c_str();
    }
    return std::nullopt;
}

void EffectsPreviewCache::prepare(const std::vector<ImageLayer> &layers)
{
    std::set<QUuid> live;
    for (const ImageLayer &layer : layers) {
        if (layer.effects && anyVisible(layer.effects->visible()))
            live.insert(layer.id);
    }
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (live.count(it->first)) {
            ++it;
            continue;
        }
        // The job holds its own reference to the flag, so erasing the entry alone would not stop
        // it.
        it->second.request.cancelled->exchange(true);
        it = m_entries.erase(it);
    }
    std::erase_if(m_seeded, [&live](const auto &item) { return !live.count(item.first); });
    std::erase_if(m_recent, [&live](const auto &item) { return !live.count(item.first); });
    // The limit is part of `matches`, so going from 7 to 8 layers makes every held request stale
    // and renders all of them again.
    m_limit = limitFor((long long)live.size());
}

std::optional<EffectsPreviewCache::Result> EffectsPreviewCache::rendered(const QUuid &layer) const
{
    // An entry hides a seeded image even when it has no image itself.
    if (const auto entry = m_entries.find(layer); entry != m_entries.end())
        return entry->second.full ? entry->second.full : entry->second.result;
    if (const auto seeded = m_seeded.find(layer); seeded != m_seeded.end())
        return seeded->second;
    return std::nullopt;
}

// The pointer holds until the entry is erased; a new request for the layer overwrites the entry in
// place.
const EffectsPreviewCache::Entry *EffectsPreviewCache::entryOf(const QUuid &layer) const
{
    const auto entry = m_entries.find(layer);
    return entry == m_entries.end() ? nullptr : &entry->second;
}

void EffectsPreviewCache::seed(const QUuid &layer, const QImage &image, const LayerTransform &transform)
{
    // Without this an older render could still land, and the old entry would be found before the
    // seeded image.
    cancel(layer);
    m_seeded[layer] = Result{image, LayerEffectsRenderer::Margins{0, 0, 0, 0}, transform};
}

// Seeded and recent images stay, so a later `preview` can still answer from them.
void EffectsPreviewCache::cancel(const QUuid &layer)
{
    const auto entry = m_entries.find(layer);
    if (entry == m_entries.end())
        return;
    entry->second.request.cancelled->exchange(true);
    m_entries.erase(entry);
}

std::optional<EffectsPreviewCache::Result> EffectsPreviewCache::preview(
    const ImageLayer &layer, const std::optional<QImage> &mask, const LayerTransform &transform,
    const std::optional<LayerTransform> &maskPlacement, const std::function<void()> &callback, double density,
    std::optional<qint64> maskPreview)
{
    const LayerEffects v = layer.effects ? layer.effects->visible() : LayerEffects();
    if (!layer.image || !anyVisible(v) || !v.isValid()) {
        cancel(layer.id);
        return std::nullopt;
    }
    const QSize working = LayerEffectsRenderer::workingSize(layer.image->size(), transform);
    Request request{QUuid::createUuid(),
                    *layer.image,
                    mask,
                    std::nullopt,
                    maskPreview,
                    maskPlacement,
                    transform,
                    v,
                    LayerEffectsRenderer::mapped(v, transform, working.width(), working.height()),
                    working,
                    m_limit,
                    std::make_shared<std::atomic<bool>>(false)};
    // A disabled mask leaves the identity empty, so it compares equal to having no mask.
    if (layer.mask && layer.mask->enabled)
        request.maskIdentity = layer.mask->image.identity();

    // Whether the screen shows the layer finer than a reduced preview: then the full-size effects
    // follow it.
    const double s = reduction(working, LayerEffectsRenderer::margins(request.effects), m_limit);
    // Device pixels per working pixel, as the geometric mean of the two axes; abs keeps a negative
    // side from reaching the root.
    const double perRaster = working.isEmpty()
        ? 0
        : density * std::sqrt(std::abs(transform.width / working.width() * transform.height / working.height()));
    // With `s` at 0.749, a density of 1 on an unscaled layer asks for full size and 0.5 does not.
    // An unknown density of 0 never does.
    const bool wantFull = s < 1 && std::min(1.0, perRaster) > s;
    const auto shown = [](const Entry &entry) { return entry.full ? entry.full : entry.result; };
    const auto askFull = [&](Entry &entry) {
        // A result with a transform is a seeded image, which means the reduced render has not
        // landed yet.
        if (wantFull && !entry.fullAsked && entry.result && !entry.result->transform) {
            entry.fullAsked = true;
            schedule(layer.id, entry.request, callback, false, true);
        }
    };

    std::optional<Result> interim;
    if (const auto current = m_entries.find(layer.id); current != m_entries.end()) {
        Entry &entry = current->second;
        if (entry.request.matches(request)) {
            askFull(entry);
            return shown(entry);
        }
        entry.request.cancelled->exchange(true);
        // Old effects can bridge the wait only over the same pixels; after an edit of the raster
        // they would show its former content.
        if (entry.request.image.identity() == request.image.identity())
            interim = shown(entry);
    }

    if (const auto recent = m_recent.find(layer.id); recent != m_recent.end()) {
        // Newest first, so setting an effect back to a recent value needs no new reduced render.
        for (auto it = recent->second.rbegin(); it != recent->second.rend(); ++it) {
            if (!it->request.matches(request))
                continue;
            Entry reinstated = *it;
            // The stored flag was set when this request was superseded; reusing it would make a
            // full-size job quit at once.
            reinstated.request.cancelled = std::make_shared<std::atomic<bool>>(false);
            // A full-size job that had not landed was cancelled with the old flag, so it counts as
            // asked only if its image is there.
            reinstated.fullAsked = reinstated.full.has_value();
            Entry &entry = m_entries.insert_or_assign(layer.id, std::move(reinstated)).first->second;
            m_seeded.erase(layer.id);
            askFull(entry);
            return shown(entry);
        }
    }

    if (!interim) {
        if (const auto seeded = m_seeded.find(layer.id); seeded != m_seeded.end())
            interim = seeded->second;
    }
    // One job makes both images, so marking the full size as asked here keeps later paints from
    // scheduling it again.
    m_entries.insert_or_assign(layer.id, Entry{request, interim, std::nullopt, wantFull});
    schedule(layer.id, request, callback, true, wantFull);
    return interim;
}

void EffectsPreviewCache::schedule(const QUuid &layer, const Request &request, const std::function<void()> &callback,
                                   bool preview, bool full)
{
    QTimer::singleShot(kDebounceMs, Qt::PreciseTimer, this, [this, layer, request, callback, preview, full] {
        m_pool.start([this, layer, request, callback, preview, full] {
            // Nothing escapes the job: a failure lands empty with its warning.
            const auto landing = [&](const std::optional<Result> &result, bool isFull) {
                if (request.cancelled->load())
                    return;
                QMetaObject::invokeMethod(
                    this, [this, layer, token = request.token, result, callback,
                           isFull] { land(layer, token, result, callback, isFull); },
                    Qt::QueuedConnection);
            };
            // Requests superseded during the delay end here, so a quick run of changes renders
            // mostly its last state.
            if (request.cancelled->load())
                return;
            if (preview) {
                const std::optional<Result> result = render(request);
                // An empty result is landed too, so that the entry drops its interim image and the
                // caller hears of it.
                landing(result, false);
                if (!result)
                    return;
            }
            if (!full || request.cancelled->load())
                return;
            std::optional<Result> result;
            try {
                const std::optional<LayerEffectsRenderer::Rendered> rendered = LayerEffectsRenderer::cached(
                    request.image.image(), request.mask, request.visible, request.transform);
                if (rendered)
                    result = Result{rendered->image, rendered->margins, std::nullopt};
            } catch (...) {
                qCWarning(lcRendering) << "an effects preview could not be made:"
                                       << failureOf(std::current_exception());
            }
            // A failed full-size render is not landed: the reduced image stays, and `fullAsked`
            // keeps this entry from trying again.
            if (result)
                landing(result, true);
        });
    });
}

void EffectsPreviewCache::land(const QUuid &layer, const QUuid &token, const std::optional<Result> &result,
                               const std::function<void()> &callback, bool full)
{
    const auto found = m_entries.find(layer);
    // The flag may be set after a landing was queued, so the token is what finally rejects a stale
    // result.
    if (found == m_entries.end() || found->second.request.token != token)
        return;
    Entry &entry = found->second;
    if (full) {
        entry.full = result;
        if (const auto recent = m_recent.find(layer); recent != m_recent.end()) {
            // The copy in the recent list was taken when the reduced image landed, so it needs the
            // full-size one as well.
            for (Entry &kept : recent->second) {
                if (kept.request.token == token)
                    kept.full = result;
            }
        }
        callback();
        return;
    }
    if (entry.result) {
        entry.result = result;
    } else {
        entry.result = result;
        if (!result) {
            callback();
            return;
        }
    }
    // After a failure the entry stays without an image, so repeated paints of the same state get
    // none instead of rendering in a loop.
    if (result) {
        m_seeded.erase(layer);
        std::vector<Entry> &kept = m_recent[layer];
        kept.push_back(entry);
        if (kept.size() > kRecentPerLayer)
            kept.erase(kept.begin());
    }
    // Called last, with the stores up to date, because the callback may ask for the preview again
    // and replace `entry`.
    callback();
}
