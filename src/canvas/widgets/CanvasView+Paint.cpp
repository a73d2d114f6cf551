// Painting the canvas: background, the document's shadow, the checkerboard, the layers (mapped
// into the view at low zoom, rendered at document resolution and enlarged from zoom 2 on), the
// frame and the overlays.
#include "canvas/widgets/CanvasView.h"
#include "session/ImportPreviewAhead.h"

#include "tools/widgets/InlineTextEditor.h"

#include "app/RunLogged.h"
#include "raster/Logging.h"
#include "session/EditorSession.h"
#include "raster/RasterError.h"
#include "render/AdjustmentSurface.h"
#include "raster/BrushRaster.h"

#include "document/FolderMaskClip.h"
#include "render/DownsampleCache.h"
#include "render/FrameLayers.h"
#include "render/HslBlend.h"
#include "render/LayerRenderer.h"
#include "raster/ParallelBands.h"
#include "raster/PixelMath.h"

#include <QHash>
#include <QPaintEngine>
#include <QScopeGuard>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// The painter's surfaces of both layer passes are limited to this many device pixels.
constexpr long long kSurfaceBudget = 200'000'000;
// Source pixels one paint may halve for reduced copies before the rest is left to a background
// job (a 2048 × 2048 raster: a few tens of milliseconds).
constexpr long long kInlineHalvingPixels = 2048 * 2048;
// Fourteen rectangles of this alpha pile up to 35 % where they all overlap: 1 − 0.65^(1/14).
constexpr float kShadowAlpha = 0.030301623f;
constexpr int kShadowSteps = 14;
constexpr double kCheckerCell = 10;
// A repainted region of at most this many rectangles is painted rectangle by rectangle.
constexpr int kMostSeparateAreas = 16;

const QColor kCheckerDark = QColor::fromRgbF(0.3f, 0.3f, 0.3f, 1);
const QColor kCheckerLight = QColor::fromRgbF(0.35f, 0.35f, 0.35f, 1);

QColor shadowColor()
{
    return QColor::fromRgbF(0, 0, 0, kShadowAlpha);
}

// The 32-bit formats the canvas writes into directly.
bool directFormat(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return true;
    default:
        return false;
    }
}

// An opaque colour as a pixel of the format.
quint32 pixelIn(const QColor &colour, QImage::Format format)
{
    QImage one(1, 1, format);
    one.fill(colour);
    quint32 pixel = 0;
    std::memcpy(&pixel, one.constBits(), 4);
    return pixel;
}

// The base colour under 0 … 14 shadow rectangles, as QPainter blends them in the format.
std::array<quint32, kShadowSteps + 1> shadowLevels(const QColor &base, QImage::Format format)
{
    QImage strip(kShadowSteps + 1, 1, format);
    strip.fill(base);
    {
        QPainter painter(&strip);
        for (int n = 1; n <= kShadowSteps; ++n)
            painter.fillRect(QRect(n, 0, kShadowSteps + 1 - n, 1), shadowColor());
    }
    std::array<quint32, kShadowSteps + 1> levels{};
    std::memcpy(levels.data(), strip.constBits(), levels.size() * 4);
    return levels;
}

// x × a / 255 on each byte, as QPainter rounds it.
inline quint32 byteMul(quint32 x, quint32 a)
{
    return pixel_mul255_painter(x, a);
}

// How much of [x, x + 1) lies in [from, to).
inline double overlap(int x, double from, double to)
{
    return std::clamp(std::min(x + 1.0, to) - std::max(double(x), from), 0.0, 1.0);
}

// The frame: a white line of 13 % one device pixel wide, centred on the border of a rectangle
// (view pixels), antialiased, blended into 32-bit rows over what lies there.
struct FrameLine
{
    QRectF outer;
    QRectF inner;
    int top = 0;
    int bottom = -1;

    FrameLine(const QRectF &d, int height)
        : outer(d.adjusted(-0.5, -0.5, 0.5, 0.5))
        , inner(d.adjusted(0.5, 0.5, -0.5, -0.5))
        , top(std::max(0, int(std::floor(outer.top()))))
        , bottom(std::min(height - 1, int(std::ceil(outer.bottom()))))
    {
    }

    // Blends the line's pixels of row y, `width` pixels wide.
    void blendRow(quint32 *row, int y, int width) const
    {
        if (y < top || y > bottom)
            return;
        const quint32 colour = quint32(std::lround(0.13 * 255)) * 0x01010101u; // premultiplied white
        const int left = std::max(0, int(std::floor(outer.left())));
        const int right = std::min(width - 1, int(std::ceil(outer.right())));
        const auto blendAt = [&](int x) {
            double cover = overlap(x, outer.left(), outer.right()) * overlap(y, outer.top(), outer.bottom());
            if (inner.width() > 0 && inner.height() > 0)
                cover -= overlap(x, inner.left(), inner.right()) * overlap(y, inner.top(), inner.bottom());
            const quint32 k = quint32(std::lround(std::clamp(cover, 0.0, 1.0) * 255));
            if (k == 0)
                return;
            const quint32 s = byteMul(colour, k);
            row[x] = s + byteMul(row[x], 255 - (s >> 24));
        };
        const int innerTop = int(std::ceil(inner.top()));
        const int innerBottom = int(std::floor(inner.bottom())) - 1; // last row wholly inside
        if (y < innerTop || y > innerBottom) {
            for (int x = left; x <= right; ++x)
                blendAt(x);
            return;
        }
        const int a = std::min(right, int(std::ceil(inner.left())) - 1);
        const int b = std::max(left, int(std::floor(inner.right())));
        for (int x = left; x <= a; ++x)
            blendAt(x);
        for (int x = std::max(b, a + 1); x <= right; ++x)
            blendAt(x);
    }
};

// A layer the canvas blends itself, straight from a level of its pixels into the frame's rows:
// upright, Normal, unmasked, its pixels smoothed bilinearly (or copied one to one).
struct PlainLayer
{
    QImage image;        // premultiplied RGBA, the level drawn
    QRectF target;       // where it lands, in pixels of the document area
    uint opacity = 255;  // 0 … 255
    bool exact = false;  // one level pixel per device pixel on whole pixels: copied
    int areaWidth = 0;   // columns of the document area
    // The columns [first, last) and rows [top, bottom] of the document area the layer touches.
    int first = 0;
    int last = 0;
    int top = 0;
    int bottom = -1;
    // Per column in [first, last): the left source column, its weight (0 … 256) for the column
    // to its right, and the column's coverage (0 … 256).
    std::vector<int> column;
    std::vector<ushort> across;
    std::vector<ushort> coveredAcross;
};

// a × (256 − w) + b × w, over 256, on each byte.
inline quint32 lerpPixel(quint32 a, quint32 b, uint w)
{
    const uint v = 256 - w;
    const quint32 even = (((a & 0xff00ff) * v + (b & 0xff00ff) * w) >> 8) & 0xff00ff;
    const quint32 odd = (((a >> 8) & 0xff00ff) * v + ((b >> 8) & 0xff00ff) * w) & 0xff00ff00;
    return even | odd;
}

// Premultiplied RGBA bytes as the frame's pixel: red and blue change places for the ARGB formats.
inline quint32 toFrame(quint32 rgba, bool swap)
{
    if (!swap)
        return rgba;
    return (rgba & 0xff00ff00) | ((rgba & 0xff) << 16) | ((rgba >> 16) & 0xff);
}

// Blends one row of the layer (frame row y of the document area) into `row`, whose pixel 0 is
// column 0 of the document area.
void blendPlainRow(const PlainLayer &layer, int y, quint32 *row, bool swap)
{
    const double top = layer.target.top();
    const double bottom = layer.target.bottom();
    const double coverY = overlap(y, top, bottom);
    if (coverY <= 0)
        return;
    const int h = layer.image.height();
    const int w = layer.image.width();
    const int first = layer.first;
    const int last = layer.last;
    const uint coveredDown = uint(std::lround(coverY * 256));
    if (layer.exact) {
        const int sy = std::clamp(int(std::floor(y - top)), 0, h - 1);
        const auto *src = reinterpret_cast<const quint32 *>(layer.image.constScanLine(sy));
        const int dx = int(std::lround(layer.target.left()));
        for (int x = std::max(first, dx); x < std::min(last, dx + w); ++x) {
            const quint32 s = toFrame(src[x - dx], swap);
            const quint32 p = layer.opacity == 255 ? s : byteMul(s, layer.opacity);
            row[x] = p + byteMul(row[x], 255 - (p >> 24));
        }
        return;
    }
    const double fy = (y + 0.5 - top) * h / layer.target.height() - 0.5;
    const int y0 = int(std::floor(fy));
    const uint down = uint(std::lround((fy - y0) * 256));
    const auto *upper = reinterpret_cast<const quint32 *>(layer.image.constScanLine(std::clamp(y0, 0, h - 1)));
    const auto *lower = reinterpret_cast<const quint32 *>(layer.image.constScanLine(std::clamp(y0 + 1, 0, h - 1)));
    const uint rowWeight = (coveredDown * layer.opacity + 128) >> 8; // 0 … 255
    int x = first;
#if defined(__SSE2__)
    // One pixel per step in 16-bit lanes: the two rows, then the two columns, weighted by 256ths;
    // the coverage and the blend rounded as byteMul rounds.
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowerWeight = _mm_set1_epi16(short(down));
    const __m128i upperWeight = _mm_set1_epi16(short(256 - down));
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(128);
    const auto times = [&](__m128i value, __m128i weight) {
        __m128i t = _mm_add_epi16(_mm_mullo_epi16(value, weight), half);
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    for (; x < last; ++x) {
        const size_t i = size_t(x - first);
        const int c = layer.column[i];
        __m128i up;
        __m128i lo;
        if (c >= 0 && c + 1 < w) {
            up = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(upper + c));
            lo = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(lower + c));
        } else {
            const int c0 = std::max(c, 0);
            const int c1 = std::min(c + 1, w - 1);
            up = _mm_set_epi32(0, 0, int(upper[c1]), int(upper[c0]));
            lo = _mm_set_epi32(0, 0, int(lower[c1]), int(lower[c0]));
        }
        __m128i v = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(up, zero), upperWeight),
                                  _mm_mullo_epi16(_mm_unpacklo_epi8(lo, zero), lowerWeight));
        v = _mm_srli_epi16(v, 8);
        const short right = short(layer.across[i]);
        const short left = short(256 - right);
        v = _mm_mullo_epi16(v, _mm_set_epi16(right, right, right, right, left, left, left, left));
        v = _mm_srli_epi16(_mm_add_epi16(v, _mm_unpackhi_epi64(v, v)), 8);
        const uint k = (rowWeight * layer.coveredAcross[i] + 128) >> 8;
        if (k < 255)
            v = times(v, _mm_set1_epi16(short(k)));
        if (swap)
            v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 0, 1, 2));
        const __m128i inverse = _mm_sub_epi16(full, _mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 3, 3)));
        const __m128i d = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(row[x])), zero);
        const __m128i out = _mm_add_epi16(v, times(d, inverse));
        row[x] = quint32(_mm_cvtsi128_si32(_mm_packus_epi16(out, out)));
    }
#endif
    for (; x < last; ++x) {
        const size_t i = size_t(x - first);
        const int c = layer.column[i];
        const int c1 = std::min(c + 1, w - 1);
        const int c0 = std::max(c, 0);
        const quint32 left = lerpPixel(upper[c0], lower[c0], down);
        const quint32 right = lerpPixel(upper[c1], lower[c1], down);
        quint32 s = lerpPixel(left, right, layer.across[i]);
        const uint k = (rowWeight * layer.coveredAcross[i] + 128) >> 8;
        if (k < 255)
            s = byteMul(s, k);
        s = toFrame(s, swap);
        row[x] = s + byteMul(row[x], 255 - (s >> 24));
    }
}

// Whether a layer of `pixels` drawn `drawn` large (view units, `ratio` device pixels each) over
// `areaRect` (device pixels of the document area) may touch the area: its reduced level covers at
// most (w + 2^level − 1) / w of its rectangle along each axis, the level at most the one its
// scale asks for.
bool mayTouchArea(QSize pixels, QSizeF drawn, double ratio, const QRectF &areaRect, QSizeF area)
{
    const double across = drawn.width() * ratio / std::max(1, pixels.width());
    const double down = drawn.height() * ratio / std::max(1, pixels.height());
    const double step = std::ldexp(1.0, DownsampleCache::level(std::min(across, down)));
    const double extentX = (pixels.width() + step - 1) / std::max(1, pixels.width());
    const double extentY = (pixels.height() + step - 1) / std::max(1, pixels.height());
    const QRectF reach = QRectF(areaRect.x(), areaRect.y(), areaRect.width() * extentX, areaRect.height() * extentY)
                             .adjusted(-1, -1, 1, 1);
    return reach.intersects(QRectF(QPointF(0, 0), area));
}

// One layer of the render order as the direct pass sees it, whatever area is painted.
struct PlainSlot
{
    LayerHandle layer;
    bool folders = false; // a folder of the layer clips it with its mask
    bool blocks = false;  // the layer needs the general layer pass
    bool drawn = false;   // it has pixels, drawn at a finite, non-empty size
    QImage pixels;
    LayerTransform t;
    QSizeF size;          // drawn this large, view units
    QRectF rect;          // there, widget coordinates
    double opacity = 0;   // effective
};

// The edges, widget coordinates, of a rectangle around what a layer's reduced level may cover
// (mayTouchArea's reach, grown by a pixel more).
struct PlainReach
{
    double left = 0, top = 0, right = -1, bottom = -1;
};

// The slots whose reach touches each cell of a grid over the widget, for paints of small areas
// among many layers; a slot reaching over many cells is listed apart and always looked at.
struct SlotGrid
{
    static constexpr double cell = 64; // widget units a side
    static constexpr qint64 mostCells = 64;
    QHash<qint64, std::vector<size_t>> cells;
    std::vector<size_t> wide;
    bool made = false;

    // The cells [x0, x1] × [y0, y1] a rectangle (widget units) touches.
    static std::array<qint64, 4> span(double left, double top, double right, double bottom)
    {
        const auto at = [](double v) { return qint64(std::floor(std::clamp(v, -1e9, 1e9) / cell)); };
        return {at(left), at(top), at(right), at(bottom)};
    }
    static qint64 key(qint64 x, qint64 y) { return (y << 32) ^ (x & 0xffffffff); }

    void add(size_t slot, const PlainReach &r) { place(slot, r, true); }
    void remove(size_t slot, const PlainReach &r) { place(slot, r, false); }

    void place(size_t slot, const PlainReach &r, bool adding)
    {
        if (!made || !(r.right >= r.left) || !(r.bottom >= r.top))
            return;
        const auto [x0, y0, x1, y1] = span(r.left, r.top, r.right, r.bottom);
        const auto change = [slot, adding](std::vector<size_t> &list) {
            if (adding)
                list.push_back(slot);
            else if (const auto found = std::find(list.begin(), list.end(), slot); found != list.end())
                list.erase(found);
        };
        if ((x1 - x0 + 1) * (y1 - y0 + 1) > mostCells)
            return change(wide);
        for (qint64 y = y0; y <= y1; ++y)
            for (qint64 x = x0; x <= x1; ++x)
                change(cells[key(x, y)]);
    }

    // The slots in [from, to) that may touch the area, in order; none when the area covers too
    // many cells to be worth it.
    std::optional<std::vector<size_t>> near(const QRectF &area, size_t from, size_t to) const
    {
        const auto [x0, y0, x1, y1] = span(area.left(), area.top(), area.right(), area.bottom());
        if ((x1 - x0 + 1) * (y1 - y0 + 1) > 16)
            return std::nullopt;
        std::vector<size_t> found;
        const auto take = [&](const std::vector<size_t> &list) {
            for (const size_t slot : list)
                if (slot >= from && slot < to)
                    found.push_back(slot);
        };
        take(wide);
        for (qint64 y = y0; y <= y1; ++y)
            for (qint64 x = x0; x <= x1; ++x)
                if (const auto list = cells.constFind(key(x, y)); list != cells.constEnd())
                    take(*list);
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }
};

// What the direct pass wrote into the frame (the background, the shadow, the checkerboard, the
// layers and the frame line: everything but the overlays) kept in device pixels of the widget, so
// a repaint of an area whose pixels have not changed (a selection outline moving) copies them.
// It lives in the slots it was drawn from: slots taken afresh start it empty, and a replaced
// record's slot takes back the areas it covered and covers.
struct FrameCache
{
    QImage pixels;         // widget device pixels, the frame's format
    QRegion valid;         // where `pixels` hold what a compose would write now
    QTransform toDevice;   // the painter's, for the pixels kept
    QRectF documentRect;   // documentViewRect
    QImage::Format format = QImage::Format_Invalid;
    quint32 base = 0;      // the background pixel
    // A layer moved again and again alone: the slot replaced by the last change of records, and
    // the checkerboard with every layer under it blended (same geometry as `pixels`; null until
    // made). A repaint of its areas then blends only it and the layers over it.
    std::optional<size_t> moving;
    QImage below;
    bool belowRefused = false; // `below` could not be made for `moving` (not for want of levels)

    void drop()
    {
        *this = FrameCache();
    }
    // Takes back a rectangle in widget coordinates.
    void invalidate(const QRectF &area, double ratio)
    {
        if (valid.isEmpty() || !(area.width() > 0) || !(area.height() > 0))
            return;
        const QRectF device(area.left() * ratio, area.top() * ratio, area.width() * ratio, area.height() * ratio);
        valid -= device.toAlignedRect().adjusted(-1, -1, 1, 1);
    }
};

// The layers of a document as the direct pass sees them in one view, kept between paints: a
// paint then looks only at the layers near its area. Held records never change, so the same
// record storage means the same slots.
struct PlainSlots
{
    LayerList records;
    CanvasViewport viewport;
    QSizeF documentSize;
    double ratio = 0;
    bool refused = false;          // the frame was refused: no layers are drawn
    std::vector<PlainSlot> slots;  // the render order
    std::vector<PlainReach> reach; // one per slot
    QHash<QUuid, size_t> slotOf;
    int blockers = 0;              // slots that block
    bool taken = false;            // taken from a session (not the empty start)
    SlotGrid grid;                 // made for many slots, on first use
    FrameCache frame;
    // While the layers under `frame.moving` are composed for `frame.below`: the slot they stop at.
    std::optional<size_t> composingBelow;
};

// A folder of the layer with an enabled mask: those clip through the general pass.
bool foldersClip(const ImageLayer &layer, const FrameLayers &frame)
{
    std::optional<QUuid> parent = layer.parentID;
    for (int depth = 0; parent && depth < FolderMaskClip::maxDepth; ++depth) {
        const auto found = frame.layersById.find(*parent);
        if (found == frame.layersById.end())
            break;
        if (found->second->mask && found->second->mask->enabled)
            return true;
        parent = found->second->parentID;
    }
    return false;
}

// The slot of a layer, `folders` telling whether its folders clip; the opacity is left to the caller.
void fillSlot(PlainSlot &slot, const LayerHandle &handle, bool folders, const EditorSession &session)
{
    const ImageLayer &layer = *handle;
    slot = PlainSlot();
    slot.layer = handle;
    slot.folders = folders;
    const auto blocked = [&slot] {
        slot.blocks = true;
        slot.drawn = false;
    };
    if (layer.adjustment || layer.maskSourceID || (layer.mask && layer.mask->enabled) || layer.effects || folders)
        return blocked();
    if (!layer.image)
        return;
    // Painted layers are drawn in pieces, distorts from their previews: the layer pass does both.
    if (layer.image->snapshot || session.distortPreview(layer) || session.maskDistortPreview(layer))
        return blocked();
    const LayerTransform t = session.displayedTransform(layer);
    if (session.displayedBlendMode(layer) != LayerBlendMode::normal || t.radians() != 0 || t.flipX || t.flipY
        || t.sampling == LayerSampling::nearest)
        return blocked();
    slot.pixels = layer.image->image();
    if (slot.pixels.isNull())
        return;
    if (slot.pixels.format() != QImage::Format_RGBA8888_Premultiplied)
        return blocked();
    const CanvasViewport &viewport = session.viewport;
    const double s = viewport.viewScale();
    const QSizeF drawn(t.width * s, t.height * s);
    if (!(drawn.width() > 0) || !(drawn.height() > 0) || !std::isfinite(drawn.width() * drawn.height()))
        return blocked();
    const CanvasDocument &document = *session.document;
    const QPointF centre = viewport.viewPoint(t.center(), QSizeF(document.width, document.height));
    slot.t = t;
    slot.size = drawn;
    slot.rect = QRectF(centre.x() - drawn.width() / 2, centre.y() - drawn.height() / 2, drawn.width(), drawn.height());
    slot.drawn = true;
}

PlainReach reachOf(const PlainSlot &slot, double ratio)
{
    if (!slot.drawn)
        return PlainReach();
    // As mayTouchArea: the level's extent over the layer's rectangle, a device pixel around it,
    // and one view unit more for rounding.
    const QSize pixels = slot.pixels.size();
    const double across = slot.size.width() * ratio / std::max(1, pixels.width());
    const double down = slot.size.height() * ratio / std::max(1, pixels.height());
    const double step = std::ldexp(1.0, DownsampleCache::level(std::min(across, down)));
    const double extentX = (pixels.width() + step - 1) / std::max(1, pixels.width());
    const double extentY = (pixels.height() + step - 1) / std::max(1, pixels.height());
    const double pad = 1 / ratio + 1;
    return PlainReach{slot.rect.left() - pad, slot.rect.top() - pad,
                      slot.rect.left() + slot.rect.width() * extentX + pad,
                      slot.rect.top() + slot.rect.height() * extentY + pad};
}

// Brings the slots up to date with the session (whose layers are shown as they are when
// `keep`): taken again, or only the replaced records' slots when a few records were replaced
// without changing their standing.
void updateSlots(PlainSlots &index, const EditorSession &session, double ratio, bool keep)
{
    const CanvasDocument &document = *session.document;
    const QSizeF documentSize(document.width, document.height);
    const LayerList &layers = document.layers;
    if (keep && index.taken && index.viewport == session.viewport && index.documentSize == documentSize
        && index.ratio == ratio) {
        if (index.records.storage() == layers.storage())
            return;
        std::vector<size_t> replaced;
        bool few = layers.size() == index.records.size();
        if (few) {
            few = LayerList::forEachDifferent(layers, index.records, [&](size_t i) {
                if (replaced.size() == 16 || !CanvasView::sameStanding(index.records[i], layers[i]))
                    return false;
                replaced.push_back(i);
                return true;
            });
        }
        // A record that starts or stops blocking the plain pass (a layer turned, or turned back
        // by Undo) changes how the whole frame is composed: the slots are taken again, as after
        // a change of view, rather than patched.
        if (few && !index.refused) {
            for (const size_t i : replaced) {
                const auto found = index.slotOf.constFind(layers[i].id);
                if (found == index.slotOf.constEnd())
                    continue;
                PlainSlot probe;
                fillSlot(probe, layers.handle(i), index.slots[*found].folders, session);
                if (probe.blocks != index.slots[*found].blocks) {
                    few = false;
                    break;
                }
            }
        }
        if (few) {
            std::optional<size_t> moving;
            for (const size_t i : replaced) {
                const auto found = index.slotOf.constFind(layers[i].id);
                if (index.refused || found == index.slotOf.constEnd())
                    continue; // not drawn, and it stays so
                PlainSlot &slot = index.slots[*found];
                // The folders and the opacities through them are as they were: no folder changed.
                const double opacity = slot.opacity;
                index.blockers -= slot.blocks ? 1 : 0;
                const PlainReach was = index.reach[*found];
                fillSlot(slot, layers.handle(i), slot.folders, session);
                slot.opacity = opacity;
                index.blockers += slot.blocks ? 1 : 0;
                index.reach[*found] = reachOf(slot, ratio);
                index.grid.remove(*found, was);
                index.grid.add(*found, index.reach[*found]);
                for (const PlainReach &r : {was, index.reach[*found]})
                    index.frame.invalidate(QRectF(r.left, r.top, r.right - r.left, r.bottom - r.top), ratio);
                moving = replaced.size() == 1 ? std::optional<size_t>(*found) : std::nullopt;
            }
            // The layers under a slot moved alone stay as they were; any other change drops them.
            if (moving != index.frame.moving) {
                index.frame.below = QImage();
                index.frame.belowRefused = false;
                index.frame.moving = moving;
            }
            index.records = layers;
            return;
        }
    }
    index = PlainSlots();
    index.taken = true;
    index.records = layers;
    index.viewport = session.viewport;
    index.documentSize = documentSize;
    index.ratio = ratio;
    const std::optional<FrameLayers> frame = FrameLayers::of(document);
    if (!frame) {
        index.refused = true; // refused and logged: no layers are drawn
        return;
    }
    index.slots.resize(frame->layers.size());
    index.reach.resize(frame->layers.size());
    index.slotOf.reserve(qsizetype(frame->layers.size()));
    for (size_t i = 0; i < frame->layers.size(); ++i) {
        const LayerHandle &handle = frame->layers.handle(i);
        PlainSlot &slot = index.slots[i];
        fillSlot(slot, handle, foldersClip(*handle, *frame), session);
        if (slot.drawn)
            slot.opacity = handle->effectiveOpacity(frame->layersById);
        index.blockers += slot.blocks ? 1 : 0;
        index.reach[i] = reachOf(slot, ratio);
        index.slotOf.insert(handle->id, i);
    }
}

// Copies `height` rows of `width` 32-bit pixels between two rasters.
void copyPixelRows(const uchar *source, qsizetype sourceStride, uchar *target, qsizetype targetStride, int width,
                   int height)
{
    for (int y = 0; y < height; ++y)
        std::memcpy(target + qsizetype(y) * targetStride, source + qsizetype(y) * sourceStride, size_t(width) * 4);
}

// Whether the direct pass may blend the layers itself whatever their kind: not zoomed in, no
// layer drawn from a stroke, a draft or a preview.
bool plainPassAllowed(const EditorSession &session)
{
    if (session.viewport.zoom >= 2 || session.maskAloneLayer())
        return false;
    // A layer being painted, moved or warped is drawn from its stroke by the layer pass, and so
    // are a shape draft, the text being typed and the previews of an open filter, Levels or
    // Hue/Saturation edit.
    return !(session.liveStroke() || session.warpStroke || session.gradientEdit || session.shapeDraft
             || session.textDraft || session.filterEdit || session.levels || session.hueSaturationEdit);
}

// Whether the frame cache of the slots answers for the session: the direct pass blends every
// layer, each shown as its record holds it; the slots brought up to date.
bool framesCacheable(const EditorSession &session, PlainSlots &index, double ratio)
{
    if (!plainPassAllowed(session) || !CanvasView::showsRecordsAsTheyAre(session))
        return false;
    updateSlots(index, session, ratio, true);
    return !index.refused && index.blockers == 0;
}

// The visible layers as PlainLayers landing in the document area (`toArea` maps widget points to
// its pixels, `width` × `areaHeight` pixels); none when any of them needs the general layer
// pass. Layers that touch no pixel of the area are left out, and so are the slots outside
// [from, to).
std::optional<std::vector<PlainLayer>> plainLayers(const EditorSession &session, PlainSlots &index,
                                                   const QTransform &toArea, int width, int areaHeight,
                                                   size_t from = 0, size_t to = SIZE_MAX)
{
    if (!plainPassAllowed(session))
        return std::nullopt;
    const double ratio = toArea.m11();
    const bool keep = CanvasView::showsRecordsAsTheyAre(session);
    updateSlots(index, session, ratio, keep);
    const auto forget = qScopeGuard([&index, keep] {
        if (!keep)
            index = PlainSlots();
    });
    if (index.refused)
        return std::vector<PlainLayer>(); // refused and logged: no layers are drawn
    if (index.blockers > 0)
        return std::nullopt;
    const QRectF area = toArea.inverted().mapRect(QRectF(0, 0, width, areaHeight));
    std::vector<PlainLayer> result;
    to = std::min(to, index.slots.size());
    from = std::min(from, to);
    // Among many layers, only those listed near the area are looked at.
    std::optional<std::vector<size_t>> near;
    if (to - from >= 512) {
        if (!index.grid.made) {
            index.grid.made = true;
            for (size_t i = 0; i < index.slots.size(); ++i)
                index.grid.add(i, index.reach[i]);
        }
        near = index.grid.near(area, from, to);
    }
    const size_t count = near ? near->size() : to - from;
    result.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        const size_t i = near ? (*near)[k] : from + k;
        const PlainReach &reach = index.reach[i];
        if (reach.right < area.left() || reach.left > area.right() || reach.bottom < area.top()
            || reach.top > area.bottom())
            continue;
        const PlainSlot &slot = index.slots[i];
        if (!slot.drawn)
            continue;
        const QImage &pixels = slot.pixels;
        const LayerTransform &t = slot.t;
        const QSizeF drawn = slot.size;
        const QRectF &rect = slot.rect;
        if (!mayTouchArea(pixels.size(), drawn, ratio, toArea.mapRect(rect), QSizeF(width, areaHeight)))
            continue;
        const LayerRenderer::Reduced reduced = LayerRenderer::reduced(pixels, drawn, ratio, t.sampling);
        if (reduced.image.isNull() || reduced.image.format() != QImage::Format_RGBA8888_Premultiplied)
            return std::nullopt;
        PlainLayer plain;
        plain.areaWidth = width;
        plain.image = reduced.image;
        plain.target = toArea.mapRect(LayerRenderer::coverage(reduced, rect));
        const double opacity = slot.opacity;
        plain.opacity = uint(std::lround(std::clamp(std::isnan(opacity) ? 0.0 : opacity, 0.0, 1.0) * 255));
        if (plain.opacity == 0)
            continue;
        const int w = plain.image.width();
        const double across = plain.target.width() / w;
        const double down = plain.target.height() / plain.image.height();
        const auto near = [](double a, double b) { return std::abs(a - b) < 0.001; };
        plain.exact = near(across, 1) && near(down, 1) && near(plain.target.left(), std::round(plain.target.left()))
            && near(plain.target.top(), std::round(plain.target.top()));
        // Rows and columns outside [first, last) × [top, bottom] have no coverage: skipped.
        const double clampedLeft = std::clamp(plain.target.left(), -1.0, double(width) + 1);
        const double clampedRight = std::clamp(plain.target.right(), -1.0, double(width) + 1);
        plain.first = std::max(0, int(std::floor(clampedLeft)));
        plain.last = std::min(width, int(std::ceil(clampedRight)));
        if (plain.exact) {
            const int dx = int(std::lround(plain.target.left()));
            plain.first = std::max(plain.first, dx);
            plain.last = std::min(plain.last, dx + w);
        }
        const double clampedTop = std::clamp(plain.target.top(), -1.0, double(areaHeight) + 1);
        const double clampedBottom = std::clamp(plain.target.bottom(), -1.0, double(areaHeight) + 1);
        plain.top = std::max(0, int(std::floor(clampedTop)));
        plain.bottom = std::min(areaHeight - 1, int(std::ceil(clampedBottom)));
        if (plain.first >= plain.last || plain.top > plain.bottom)
            continue;
        if (!plain.exact) {
            const size_t span = size_t(plain.last - plain.first);
            plain.column.resize(span);
            plain.across.resize(span);
            plain.coveredAcross.resize(span);
            for (int x = plain.first; x < plain.last; ++x) {
                const size_t i = size_t(x - plain.first);
                const double fx = (x + 0.5 - plain.target.left()) / across - 0.5;
                int c = int(std::floor(fx));
                long weight = std::lround((fx - c) * 256);
                if (weight >= 256) {
                    ++c;
                    weight = 0;
                }
                plain.column[i] = std::clamp(c, -1, w - 1);
                plain.across[i] = ushort(weight);
                plain.coveredAcross[i] =
                    ushort(std::lround(overlap(x, plain.target.left(), plain.target.right()) * 256));
            }
        }
        result.push_back(std::move(plain));
    }
    return result;
}

} // namespace

struct CanvasView::PlainIndex : PlainSlots
{
};

double CanvasView::samplingMargin(const CanvasDocument &document)
{
    QSet<QUuid> visible;
    try {
        visible = document.effectiveVisibleIDs();
    } catch (const std::logic_error &) {
        return 0; // a broken document draws nothing
    }
    double margin = 0;
    for (const ImageLayer &layer : document.layers) {
        if (!layer.adjustment || !visible.contains(layer.id))
            continue;
        const double reach = layer.adjustment->samplingMargin();
        if (std::isfinite(reach))
            margin = std::max(margin, reach);
    }
    return margin;
}

void CanvasView::paintEvent(QPaintEvent *event)
{
    antsStepPending = false;
    DownsampleCache::Deferral deferral(DownsampleCache::shared(), kInlineHalvingPixels);
    QPainter painter(this);
    const QRectF dirty(event->rect());
    try {
        // A few separate areas (a moved layer's old and new place, the frame of another) are
        // painted one by one rather than as the rectangle around them all.
        const QRegion &region = event->region();
        bool framed = true;
        if (region.rectCount() > 1 && region.rectCount() <= kMostSeparateAreas) {
            for (const QRect &area : region)
                framed = framed && paintIntoFrame(painter, area);
        } else {
            framed = paintIntoFrame(painter, event->rect());
        }
        if (!framed) {
            painter.setClipRect(event->rect(), Qt::ReplaceClip);
            AdjustmentSurface::draw(
                painter, [&](QPainter &pass) { draw(pass, dirty); }, 0, kSurfaceBudget);
        }
    } catch (const std::exception &e) {
        // Nothing may leave a paint handler; the layer passes catch their own failures, so this
        // is the picture surface itself.
        qCWarning(lcRendering) << "the canvas could not be painted:" << e.what();
        painter.setClipRect(event->rect(), Qt::ReplaceClip);
        painter.fillRect(dirty, palette().brush(QPalette::Current, QPalette::Base));
    }
    runLogged("the canvas overlay", [&] {
        painter.save();
        painter.setClipRect(event->rect(), Qt::ReplaceClip);
        overlay.draw(painter, palette());
        painter.restore();
    });
    sampleRing.draw(painter);
    if (inlineEditor)
        runLogged("the text editor", [&] { inlineEditor->draw(painter); });
    brushCursor.draw(painter);
    drawTextBoxDraft(painter);
    painter.end();
    // Once per process, for timing the start-up: the first paint that shows a picture.
    static bool pictureShown = false;
    if (!pictureShown && (session.document || session.importPreview())) {
        pictureShown = true;
        qCInfo(lcApp) << "the first picture was painted";
        ImportPreviewAhead::painted();
    }
    // And the first that shows a document (after a quick look: the opened file's own pixels).
    static bool documentShown = false;
    if (!documentShown && session.document) {
        documentShown = true;
        qCInfo(lcApp) << "the first document was painted";
    }
    buildReducedCopies(deferral.takeRequests());
    Q_EMIT painted();
}

void CanvasView::drawLayersGuarded(QPainter &painter, const std::function<void(QPainter &)> &pass)
{
    try {
        pass(painter);
    } catch (const RasterError &e) {
        qCWarning(lcRendering) << "document pixels could not be drawn:" << e.what();
    } catch (const std::bad_alloc &e) {
        qCWarning(lcRendering) << "document pixels could not be drawn:" << e.what();
    }
}

QRectF CanvasView::documentViewRect() const
{
    const CanvasDocument &document = *session.document;
    const CanvasViewport &viewport = session.viewport;
    const QSizeF documentSize(document.width, document.height);
    const QRectF bounds = renderBounds().value_or(QRectF(0, 0, document.width, document.height));
    return QRectF(viewport.viewPoint(bounds.topLeft(), documentSize), bounds.size() * viewport.viewScale());
}

void CanvasView::drawShadow(QPainter &painter, const QRectF &v)
{
    // Only what lies outside the document shows: the document area is painted over right after,
    // so each rectangle is drawn as the strips around it.
    const QColor colour = shadowColor();
    for (int n = kShadowSteps; n >= 1; --n) {
        const QRectF s(v.x() - n, v.y() + 3 - n, v.width() + 2 * n, v.height() + 2 * n);
        const double top = std::max(s.top(), v.top());
        const double bottom = std::min(s.bottom(), v.bottom());
        const QRectF strips[4] = {
            QRectF(s.left(), s.top(), s.width(), v.top() - s.top()),
            QRectF(s.left(), v.bottom(), s.width(), s.bottom() - v.bottom()),
            QRectF(s.left(), top, v.left() - s.left(), bottom - top),
            QRectF(v.right(), top, s.right() - v.right(), bottom - top),
        };
        for (const QRectF &strip : strips)
            if (strip.width() > 0 && strip.height() > 0)
                painter.fillRect(strip, colour);
    }
}

void CanvasView::drawFrame(QPainter &painter, const QRectF &v)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(QColor::fromRgbF(1, 1, 1, 0.13f));
    pen.setWidthF(1 / session.viewport.devicePixelRatio);
    pen.setStyle(Qt::SolidLine);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(v);
    painter.restore();
}

bool CanvasView::layerPassNeedsSurface(const CanvasDocument &document, QImage::Format format) const
{
    if (samplingMargin(document) > 0)
        return true;
    for (const ImageLayer &layer : document.layers) {
        if (layer.adjustment)
            return true;
        if (format != QImage::Format_RGBA8888_Premultiplied && HslBlend::handles(session.displayedBlendMode(layer)))
            return true;
    }
    return false;
}

void CanvasView::drawDocumentLayers(QPainter &painter, const QRectF &visible, bool surfaceWhenNeeded)
{
    const CanvasDocument &document = *session.document;
    const CanvasViewport &viewport = session.viewport;
    const QSizeF documentSize(document.width, document.height);
    if (visible.width() <= 0 || visible.height() <= 0)
        return;
    if (viewport.zoom >= 2) {
        const QRectF bounds = renderBounds().value_or(QRectF(0, 0, document.width, document.height));
        drawDocumentPixels(visible, bounds, document, painter);
        return;
    }
    const double s = viewport.viewScale();
    const auto mapping = [&viewport, documentSize](QPointF p) { return viewport.viewPoint(p, documentSize); };
    const QPaintDevice *device = painter.device();
    const QImage::Format format = device && device->devType() == QInternal::Image
        ? static_cast<const QImage *>(device)->format()
        : QImage::Format_Invalid;
    drawLayersGuarded(painter, [&](QPainter &target) {
        const auto pass = [&](QPainter &p) { drawLayers(document, s, mapping, p); };
        if (surfaceWhenNeeded && !layerPassNeedsSurface(document, format))
            pass(target);
        else
            AdjustmentSurface::draw(target, pass, samplingMargin(document) * s, kSurfaceBudget);
    });
}

void CanvasView::draw(QPainter &painter, const QRectF &dirty)
{
    const bool canvasOnly = session.canvasOnly;
    painter.fillRect(dirty, canvasOnly ? QBrush(QColor(Qt::black)) : palette().brush(QPalette::Current, QPalette::Base));
    if (!session.document) {
        drawImportPreview(painter);
        return;
    }
    const QRectF v = documentViewRect();
    const QRectF widgetRect(0, 0, width(), height());
    if (!v.intersects(widgetRect) || !v.intersects(dirty))
        return;

    // The shadow and the frame lie on the document's border: a repaint strictly inside it
    // skips both (the frame would give the same pixels there).
    const bool reachesBorder = !v.adjusted(1, 1, -1, -1).contains(dirty);
    if (reachesBorder)
        drawShadow(painter, v);

    painter.save();
    painter.setClipRect(v.intersected(dirty), Qt::ReplaceClip);
    painter.fillRect(v, kCheckerDark);
    const QRectF r = v.intersected(widgetRect).intersected(dirty);
    const bool visible = r.width() > 0 && r.height() > 0;
    if (visible) {
        const long long c0 = (long long)std::floor((r.left() - v.left()) / kCheckerCell);
        const long long c1 = (long long)std::ceil((r.left() + r.width() - v.left()) / kCheckerCell);
        const long long r0 = (long long)std::floor((r.top() - v.top()) / kCheckerCell);
        const long long r1 = (long long)std::ceil((r.top() + r.height() - v.top()) / kCheckerCell);
        for (long long row = r0; row < r1; ++row)
            for (long long column = c0 + ((c0 + row) & 1); column < c1; column += 2)
                painter.fillRect(QRectF(v.left() + kCheckerCell * column, v.top() + kCheckerCell * row, kCheckerCell,
                                        kCheckerCell),
                                 kCheckerLight);
        drawDocumentLayers(painter, r, false);
    }
    if (visible && session.showsPixelGrid && session.viewport.zoom >= 8)
        drawPixelGrid(r, *session.document, painter);
    painter.restore();

    if (reachesBorder)
        drawFrame(painter, v);
}

bool CanvasView::paintIntoFrame(QPainter &painter, const QRect &rect)
{
    // Only a raster painter on an image (the backing store, or an image the widget is rendered
    // into) whose pixels map to whole device pixels can be written directly.
    QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return false;
    QPaintDevice *device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    QImage &frame = *static_cast<QImage *>(device);
    if (frame.isNull() || !frame.isDetached() || frame.depth() != 32 || !directFormat(frame.format()))
        return false;
    if (!session.document && session.importPreview())
        return false; // drawn by draw

    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() > QTransform::TxScale || !(toDevice.m11() > 0) || toDevice.m11() != toDevice.m22())
        return false;
    const QRectF mapped = toDevice.mapRect(QRectF(rect));
    const QRect area = mapped.toAlignedRect();
    const auto whole = [](double value) { return std::abs(value - std::round(value)) < 1e-6; };
    if (!whole(mapped.left()) || !whole(mapped.top()) || !whole(mapped.right()) || !whole(mapped.bottom()))
        return false;
    const QRect inside = area.intersected(frame.rect());
    if (inside.isEmpty())
        return true;
    const QRegion system = engine->systemClip();
    if (!system.isEmpty() && !(QRegion(inside) - system).isEmpty())
        return false;
    const QBrush base = session.canvasOnly ? QBrush(QColor(Qt::black))
                                           : palette().brush(QPalette::Current, QPalette::Base);
    if (base.style() != Qt::SolidPattern || base.color().alpha() != 255)
        return false;

    // A view of the repainted rows of the frame: painters on it need no clip, so the layer pass
    // spreads its rows over the thread pool.
    const qsizetype stride = frame.bytesPerLine();
    uchar *const origin = frame.bits() + qsizetype(inside.y()) * stride + qsizetype(inside.x()) * 4;
    QImage view(origin, inside.width(), inside.height(), stride, frame.format());
    const QTransform toView = toDevice * QTransform::fromTranslate(-inside.x(), -inside.y());
    const double ratio = toDevice.m11();
    const QRectF dirty = toDevice.inverted().mapRect(QRectF(inside));

    // The pixels a fill of a rectangle (widget coordinates) covers in the view: QPainter's rule
    // for unsmoothed fills, edges rounded.
    const auto filled = [&toView](const QRectF &r) {
        const QRectF d = toView.mapRect(r);
        return QRect(QPoint(qRound(d.left()), qRound(d.top())), QPoint(qRound(d.right()) - 1, qRound(d.bottom()) - 1));
    };
    std::optional<QRectF> v;
    QRect documentPixels;
    bool reachesBorder = false;
    // The shadow's rectangles, largest first, and the base colour under 0 … 14 of them.
    std::array<QRect, kShadowSteps> shadowRects;
    std::array<quint32, kShadowSteps + 1> shaded{};
    const quint32 basePixel = pixelIn(base.color(), frame.format());
    if (session.document) {
        v = documentViewRect();
        documentPixels = filled(*v).intersected(view.rect());
        reachesBorder = !v->adjusted(1, 1, -1, -1).contains(dirty);
        for (int n = kShadowSteps; n >= 1; --n)
            shadowRects[size_t(kShadowSteps - n)] =
                filled(QRectF(v->x() - n, v->y() + 3 - n, v->width() + 2 * n, v->height() + 2 * n));
        shaded = shadowLevels(base.color(), frame.format());
    }
    const QRect shadowPixels = reachesBorder ? shadowRects[0].intersected(view.rect()) : QRect();
    std::array<std::array<int, 4>, kShadowSteps> shadowEdges{}; // left, right, top, bottom; half open
    for (size_t n = 0; n < shadowRects.size(); ++n)
        shadowEdges[n] = {shadowRects[n].left(), shadowRects[n].right() + 1, shadowRects[n].top(),
                          shadowRects[n].bottom() + 1};
    std::optional<FrameLine> frameLine;
    if (reachesBorder && !(plainIndex && plainIndex->composingBelow))
        frameLine.emplace(toView.mapRect(*v), view.height());

    // The layers the pass below blends itself, row by row right after the checkerboard, when
    // every one of them allows it.
    std::optional<std::vector<PlainLayer>> plain;
    FrameCache *cache = nullptr;   // where this compose is kept
    QRect cached;                  // `inside` in the cache's pixels
    const QImage *under = nullptr; // the layers under a moving one, in place of the checkerboard
    const long long standIns = DownsampleCache::standInsServed();
    if (v && !documentPixels.isEmpty()) {
        try {
            if (!plainIndex)
                plainIndex = std::make_shared<PlainIndex>();
            PlainSlots &index = *plainIndex;
            size_t from = 0;
            size_t to = SIZE_MAX;
            if (index.composingBelow) {
                to = *index.composingBelow;
            } else if (framesCacheable(session, index, ratio)) {
                FrameCache &kept = index.frame;
                const QSize size(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
                if (kept.pixels.size() != size || kept.toDevice != toDevice || kept.documentRect != *v
                    || kept.format != frame.format() || kept.base != basePixel) {
                    kept.drop();
                    kept.pixels = QImage(size, frame.format());
                    kept.toDevice = toDevice;
                    kept.documentRect = *v;
                    kept.format = frame.format();
                    kept.base = basePixel;
                }
                cached = inside.translated(-toDevice.map(QPointF(0, 0)).toPoint());
                if (!kept.pixels.isNull() && kept.pixels.rect().contains(cached)) {
                    // The kept pixels, then (when that leaves much less to do) the stale part
                    // composed on its own, as a rectangle of whole widget units.
                    const QRegion stale = QRegion(cached) - kept.valid;
                    const QRectF staleUnits = QTransform::fromScale(1 / ratio, 1 / ratio).mapRect(
                        QRectF(stale.boundingRect()));
                    const QRect part = staleUnits.toAlignedRect().intersected(rect);
                    const QRectF partMapped = toDevice.mapRect(QRectF(part));
                    const bool partly = !stale.isEmpty() && whole(partMapped.left()) && whole(partMapped.top())
                        && whole(partMapped.right()) && whole(partMapped.bottom())
                        && 2 * partMapped.width() * partMapped.height() < double(cached.width()) * cached.height();
                    if (stale.isEmpty() || partly) {
                        copyPixelRows(kept.pixels.constBits() + qsizetype(cached.y()) * kept.pixels.bytesPerLine()
                                          + qsizetype(cached.x()) * 4,
                                      kept.pixels.bytesPerLine(), origin, stride, inside.width(), inside.height());
                        return stale.isEmpty() || paintIntoFrame(painter, part);
                    }
                    cache = &kept;
                    if (kept.moving && *kept.moving < index.slots.size()) {
                        if (kept.below.isNull() && !kept.belowRefused) {
                            const long long before = DownsampleCache::standInsServed();
                            kept.below = layersUnder(*kept.moving, size, frame.format(), ratio);
                            // Tried again once the levels stood in for are made; otherwise not.
                            kept.belowRefused = kept.below.isNull() && DownsampleCache::standInsServed() == before;
                        }
                        if (!kept.below.isNull()) {
                            under = &kept.below;
                            from = *kept.moving;
                        }
                    }
                }
            }
            const QTransform toArea = toView * QTransform::fromTranslate(-documentPixels.x(), -documentPixels.y());
            plain = plainLayers(session, index, toArea, documentPixels.width(), documentPixels.height(), from, to);
            // Slots taken afresh meanwhile start with nothing kept.
            if (cache && cache->pixels.isNull())
                cache = nullptr;
            if (under && under->isNull()) {
                under = nullptr;
                plain = plainLayers(session, index, toArea, documentPixels.width(), documentPixels.height());
            }
        } catch (const std::exception &) {
            plain.reset(); // the general pass draws, or logs, what cannot be drawn
            cache = nullptr;
            under = nullptr;
        }
    }
    if (plainIndex && plainIndex->composingBelow && !plain)
        return false; // the layers under another are drawn by this pass or not at all
    const bool swap = frame.format() == QImage::Format_RGB32 || frame.format() == QImage::Format_ARGB32_Premultiplied;

    // The background, the shadow and the checkerboard, in one pass over the rows.
    const quint32 dark = pixelIn(kCheckerDark, frame.format());
    const quint32 light = pixelIn(kCheckerLight, frame.format());
    const double cell = kCheckerCell * ratio;
    const QPointF cellOrigin = v ? toView.map(v->topLeft()) : QPointF();
    // The two rows of the checkerboard across the document: by the parity of the cell row.
    std::array<std::vector<quint32>, 2> checkerRows;
    for (uchar parity = 0; parity < 2; ++parity) {
        checkerRows[parity].resize(size_t(std::max(0, documentPixels.width())));
        for (int x = 0; x < documentPixels.width(); ++x) {
            const auto column = (long long)std::ceil((documentPixels.left() + x + 0.5 - cellOrigin.x()) / cell);
            checkerRows[parity][size_t(x)] = uchar(column & 1) == parity ? light : dark;
        }
    }
    parallelBands(view.height(), view.bytesPerLine(), [&](int first, int rows) {
        // The plain layers that touch the band's rows, in drawing order.
        std::vector<const PlainLayer *> touching;
        if (plain) {
            const int bandTop = first - documentPixels.top();
            const int bandBottom = bandTop + rows - 1;
            for (const PlainLayer &layer : *plain)
                if (layer.bottom >= bandTop && layer.top <= bandBottom)
                    touching.push_back(&layer);
        }
        for (int y = first; y < first + rows; ++y) {
            auto *row = reinterpret_cast<quint32 *>(view.scanLine(y));
            const bool inDocument = y >= documentPixels.top() && y <= documentPixels.bottom();
            if (!inDocument) {
                std::fill(row, row + view.width(), basePixel);
            } else {
                std::fill(row, row + documentPixels.left(), basePixel);
                std::fill(row + documentPixels.left() + documentPixels.width(), row + view.width(), basePixel);
                const uchar rowParity = uchar((long long)std::ceil((y + 0.5 - cellOrigin.y()) / cell) & 1);
                quint32 *cells = row + documentPixels.left();
                if (under) {
                    const uchar *kept = under->constScanLine(y + cached.y());
                    std::memcpy(cells, kept + qsizetype(documentPixels.left() + cached.x()) * 4,
                                size_t(documentPixels.width()) * 4);
                } else {
                    std::memcpy(cells, checkerRows[rowParity].data(), size_t(documentPixels.width()) * 4);
                }
                const int areaRow = y - documentPixels.top();
                for (const PlainLayer *layer : touching)
                    if (areaRow >= layer->top && areaRow <= layer->bottom)
                        blendPlainRow(*layer, areaRow, cells, swap);
            }
            if (y >= shadowPixels.top() && y <= shadowPixels.bottom()) {
                for (int x = shadowPixels.left(); x <= shadowPixels.right(); ++x) {
                    if (inDocument && x >= documentPixels.left() && x <= documentPixels.right()) {
                        x = documentPixels.right();
                        continue;
                    }
                    int count = 0;
                    while (count < kShadowSteps && x >= shadowEdges[size_t(count)][0]
                           && x < shadowEdges[size_t(count)][1] && y >= shadowEdges[size_t(count)][2]
                           && y < shadowEdges[size_t(count)][3])
                        ++count;
                    row[x] = shaded[size_t(count)];
                }
            }
            // With the layers blended above, the frame goes on while the row is at hand.
            if (plain && frameLine)
                frameLine->blendRow(row, y, view.width());
        }
    });
    // Kept unless a level was stood in for: its area is composed again once the level is made.
    if (cache && plain && DownsampleCache::standInsServed() == standIns) {
        const qsizetype keptStride = cache->pixels.bytesPerLine();
        copyPixelRows(origin, stride, cache->pixels.bits() + qsizetype(cached.y()) * keptStride + qsizetype(cached.x()) * 4,
                      keptStride, inside.width(), inside.height());
        cache->valid += cached;
    }
    if (!v)
        return true;

    const QRectF widgetRect(0, 0, width(), height());
    const QRectF r = v->intersected(widgetRect).intersected(dirty);
    if (!plain && !documentPixels.isEmpty() && r.width() > 0 && r.height() > 0) {
        QImage layers(origin + qsizetype(documentPixels.y()) * stride + qsizetype(documentPixels.x()) * 4,
                      documentPixels.width(), documentPixels.height(), stride, frame.format());
        QPainter p(&layers);
        p.setTransform(toView * QTransform::fromTranslate(-documentPixels.x(), -documentPixels.y()));
        drawDocumentLayers(p, r, true);
    }
    // The pixel grid over the layers, whichever way they were drawn.
    if (!documentPixels.isEmpty() && r.width() > 0 && r.height() > 0 && session.showsPixelGrid
        && session.viewport.zoom >= 8) {
        QImage layers(origin + qsizetype(documentPixels.y()) * stride + qsizetype(documentPixels.x()) * 4,
                      documentPixels.width(), documentPixels.height(), stride, frame.format());
        QPainter p(&layers);
        p.setTransform(toView * QTransform::fromTranslate(-documentPixels.x(), -documentPixels.y()));
        drawPixelGrid(r, *session.document, p);
    }
    if (frameLine && !plain)
        for (int y = frameLine->top; y <= frameLine->bottom; ++y)
            frameLine->blendRow(reinterpret_cast<quint32 *>(view.scanLine(y)), y, view.width());
    return true;
}

QImage CanvasView::layersUnder(size_t slot, QSize size, QImage::Format format, double ratio)
{
    QImage below(size, format);
    if (below.isNull())
        return QImage();
    plainIndex->composingBelow = slot;
    const auto done = qScopeGuard([this] { plainIndex->composingBelow.reset(); });
    const long long standIns = DownsampleCache::standInsServed();
    QPainter painter(&below);
    painter.setTransform(QTransform::fromScale(ratio, ratio));
    const bool drawn = paintIntoFrame(painter, rect());
    painter.end();
    if (!drawn || DownsampleCache::standInsServed() != standIns)
        return QImage();
    return below;
}

void CanvasView::drawDocumentPixels(const QRectF &visible, const QRectF &bounds, const CanvasDocument &document,
                                    QPainter &painter)
{
    const CanvasViewport &viewport = session.viewport;
    const QSizeF documentSize(document.width, document.height);
    const QPointF p0 = viewport.documentPoint(visible.topLeft(), documentSize);
    const QPointF p1 = viewport.documentPoint(visible.bottomRight(), documentSize);
    const double left = std::floor(p0.x());
    const double top = std::floor(p0.y());
    const QRectF q = QRectF(left, top, std::ceil(p1.x()) - left, std::ceil(p1.y()) - top)
                         .intersected(QRectF(bounds.toAlignedRect()));
    if (q.width() < 1 || q.height() < 1)
        return;

    drawLayersGuarded(painter, [&](QPainter &target) {
        QImage image = BrushRaster::context(int(q.width()), int(q.height()), false);
        {
            QPainter imagePainter(&image);
            const QPointF origin = q.topLeft();
            const auto mapping = [origin](QPointF p) { return p - origin; };
            AdjustmentSurface::draw(
                imagePainter, [&](QPainter &pass) { drawLayers(document, 1, mapping, pass); },
                samplingMargin(document), kSurfaceBudget);
        }
        const QRectF t(viewport.viewPoint(q.topLeft(), documentSize), q.size() * viewport.viewScale());
        target.save();
        target.setRenderHint(QPainter::SmoothPixmapTransform, false);
        target.drawImage(t, image, QRectF(0, 0, image.width(), image.height()));
        target.restore();
    });
}
