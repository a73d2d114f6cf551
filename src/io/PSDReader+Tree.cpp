// The layered read of a Photoshop file: records and channel data within the budget, then the
// records classified and the group tree rebuilt from Photoshop's group markers.
#include "io/PSDReader.h"

#include "document/LayerHierarchy.h"
#include "io/ImageImportError.h"
#include "io/MappedFile.h"
#include "io/PSDAdjustments.h"
#include "io/PSDChannelCoder.h"
#include "io/PSDDescriptor.h"
#include "io/PSDError.h"
#include "io/PSDNotes.h"
#include "io/PSDVector.h"
#include "io/PSDWorkAllowance.h"
#include "io/RegularFile.h"
#include "raster/BrushRaster.h"
#include "raster/DocumentLimits.h"
#include "raster/FeatherBlur.h"
#include "raster/Logging.h"
#include "raster/RasterError.h"
#include "raster/RenderStop.h"

#include <QFile>
#include <QLocale>
#include <QRegion>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <stack>
#include <variant>

namespace {

constexpr int maxLayerRecords = 10'000;
// Layers whose place a project cannot store (LayerTransform's limit) are cut to the canvas.
constexpr qint64 maxPlacement = 1'000'000;

using PSDRecords::Bounds;
using PSDRecords::RawLayer;

QRectF rectOf(const Bounds &bounds)
{
    return QRectF(double(bounds.left), double(bounds.top), double(std::max<qint64>(bounds.width(), 0)),
                  double(std::max<qint64>(bounds.height(), 0)));
}

// A layer name a project can store: "Layer" for a blank one, at most the limit's UTF-8 bytes
// (cut between characters).
QString storableName(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("Layer");
    const QByteArray utf8 = name.toUtf8();
    if (utf8.size() <= DocumentLimits::maxLayerNameBytes)
        return name;
    qsizetype cut = DocumentLimits::maxLayerNameBytes;
    while (cut > 0 && (uchar(utf8.at(cut)) & 0xC0) == 0x80)
        --cut;
    return QString::fromUtf8(utf8.left(cut));
}

// Whether the vector mask of the record is switched off ("vmsk"/"vsms" flags bit 2).
bool vectorMaskDisabled(const RawLayer &layer)
{
    for (const char *key : {"vmsk", "vsms"}) {
        const auto block = layer.blocks.find(QString::fromLatin1(key));
        if (block != layer.blocks.end() && block->second.size() >= 8)
            return (PSDRecords::u32(block->second, 4) & 0x4) != 0;
    }
    return false;
}

// A mask at a density (0 to 255): it hides only that share of what it hides at full density,
// v' = 255 − density × (255 − v) / 255, rounded. As Photoshop shows it, a pixel mask's density
// scales its own pixels only, a vector mask's its value outside its rectangle as well (the outline
// goes on hiding everything beyond it).
quint8 atDensity(int value, int density)
{
    return quint8(255 - ((255 - value) * density + 127) / 255);
}

std::optional<QImage> withDensity(const std::optional<QImage> &mask, std::optional<quint8> density)
{
    if (!mask || !density || *density == 255)
        return mask;
    std::array<uchar, 256> table{};
    for (int v = 0; v < 256; ++v)
        table[size_t(v)] = atDensity(v, *density);
    QImage scaled = mask->copy();
    if (scaled.isNull())
        return mask;
    for (int y = 0; y < scaled.height(); ++y) {
        uchar *row = scaled.scanLine(y);
        for (int x = 0; x < scaled.width(); ++x)
            row[x] = table[row[x]];
    }
    return scaled;
}

// A grey canvas-sized image holding `image` at (x, y), cut to the canvas, `outside` elsewhere.
QImage onCanvas(const QImage &image, qint64 x, qint64 y, QSize canvas, uchar outside)
{
    QImage placed = BrushRaster::context(canvas.width(), canvas.height(), true);
    placed.fill(outside);
    const qint64 left = std::max<qint64>(x, 0);
    const qint64 right = std::min<qint64>(x + image.width(), canvas.width());
    for (qint64 row = std::max<qint64>(y, 0); row < std::min<qint64>(y + image.height(), canvas.height()); ++row) {
        if (right > left)
            std::copy_n(image.constScanLine(int(row - y)) + (left - x), right - left, placed.scanLine(int(row)) + left);
    }
    return placed;
}

// A mask image covering `bounds`, softened as Photoshop shows a feathered mask: grown by three
// radii on every side with the value it has outside, then blurred by a Gaussian whose standard
// deviation is the feather radius (feather_blur). A mask whose blur moves no value by half a
// level (the mask small beside the radius: its share of any pixel's kernel sums under that) is
// everywhere its value outside, kept at its own size. Each image is taken off the pixels left
// and its work off the allowance before it is made; a mask that cannot be softened gives the
// reason (FeatherLoss).
struct Feathered
{
    QImage image;
    Bounds bounds;
};

// Why a feather was not applied: the limit softening the mask would pass, or no memory for it.
enum class FeatherLoss { work, pixels, side, memory };

std::variant<Feathered, FeatherLoss> feathered(const QImage &mask, const Bounds &bounds, quint8 outside, double radius,
                                               qint64 &remaining, PSDWorkAllowance &work)
{
    // How far the blur can move a pixel at most: the mask's departure from its outside value,
    // summed, times the kernel's peak (1 / (2π σ²), with room for the discrete kernel's rounding).
    // Under half a level the mask is left flat; the sum stops as soon as it passes that, so a
    // large mask is not read whole only to be blurred.
    const double unmoved = 0.5 * 2 * std::numbers::pi * radius * radius / 1.25;
    const int maskWidth = mask.width();
    qint64 departure = 0;
    for (int y = 0; y < mask.height() && double(departure) < unmoved
                    && departure < std::numeric_limits<qint64>::max() / 512;
         ++y) {
        const uchar *row = mask.constScanLine(y);
        for (int x = 0; x < maskWidth; ++x)
            departure += std::abs(int(row[x]) - int(outside));
    }
    if (double(departure) < unmoved) {
        if (!work.take(qint64(mask.width()) * mask.height()))
            return FeatherLoss::work;
        QImage flat = mask.copy();
        if (flat.isNull())
            return FeatherLoss::memory;
        flat.fill(outside);
        return Feathered{std::move(flat), bounds};
    }
    const qint64 margin = qint64(std::ceil(3 * radius));
    const qint64 width = bounds.width() + 2 * margin;
    const qint64 height = bounds.height() + 2 * margin;
    if (width > DocumentLimits::maxSide || height > DocumentLimits::maxSide)
        return FeatherLoss::side;
    if (width * height > remaining)
        return FeatherLoss::pixels;
    if (!work.take(feather_blur_work(width, height, radius)))
        return FeatherLoss::work;
    try {
        const QImage grown = onCanvas(mask, margin, margin, QSize(int(width), int(height)), outside);
        Feathered out{BrushRaster::context(int(width), int(height), true),
                      Bounds{bounds.top - margin, bounds.left - margin, bounds.bottom + margin, bounds.right + margin}};
        feather_blur(grown.constBits(), grown.bytesPerLine(), out.image.bits(), out.image.bytesPerLine(), int(width),
                     int(height), radius);
        remaining -= width * height;
        return out;
    } catch (const RasterError &) {
        return FeatherLoss::memory;
    }
}

// The note of a feather left out: the limit it would pass, or, without memory for it, that it
// could not be applied.
QString featherNote(FeatherLoss loss, double radius)
{
    switch (loss) {
    case FeatherLoss::work:
        return PSDNotes::maskFeatherTooCostly(radius);
    case FeatherLoss::pixels:
        return PSDNotes::maskFeatherOverBudget(radius);
    case FeatherLoss::side:
        return PSDNotes::maskFeatherOverSide(radius);
    case FeatherLoss::memory:
        break;
    }
    return PSDNotes::maskFeatherLeftOut();
}

// Sets the record's mask: the image softened by its feather where it has one (or told as left
// out), at the density given, its rectangle, its value outside (at the density too) and its
// switches.
void setMask(PSDRecord &record, const std::optional<QImage> &image, const Bounds &bounds, quint8 outside,
             bool disabled, bool linked, std::optional<quint8> density, std::optional<double> feather,
             qint64 &remaining, PSDWorkAllowance &work)
{
    std::optional<QImage> shown = image;
    Bounds shownBounds = bounds;
    if (feather && image && bounds.hasArea() && image->size() == QSize(int(bounds.width()), int(bounds.height()))) {
        std::variant<Feathered, FeatherLoss> soft = feathered(*image, bounds, outside, *feather, remaining, work);
        if (Feathered *done = std::get_if<Feathered>(&soft)) {
            shown = std::move(done->image);
            shownBounds = done->bounds;
        } else {
            record.readerNotes.push_back(featherNote(std::get<FeatherLoss>(soft), *feather));
        }
    }
    record.mask = withDensity(shown, density);
    record.maskBounds = QRectF(double(shownBounds.left), double(shownBounds.top), double(shownBounds.width()),
                               double(shownBounds.height()));
    record.maskDefaultColor = density ? atDensity(outside, *density) : outside;
    record.maskEnabled = !disabled;
    record.maskLinked = linked;
}

// A mask image covering `bounds`: its value at canvas pixel (x, y), `outside` beyond it.
uchar maskAt(const QImage &image, const Bounds &bounds, uchar outside, qint64 x, qint64 y)
{
    if (x < bounds.left || x >= bounds.right || y < bounds.top || y >= bounds.bottom)
        return outside;
    return image.constScanLine(int(y - bounds.top))[x - bounds.left];
}

// The smallest rectangle holding both; an empty one adds nothing.
Bounds united(const Bounds &a, const Bounds &b)
{
    if (!a.hasArea())
        return b;
    if (!b.hasArea())
        return a;
    return Bounds{std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
                  std::max(a.right, b.right)};
}

struct CombinedMask
{
    QImage image;
    Bounds bounds;
    quint8 outside = 255;
};

// A vector mask and a pixel mask, each at its own density. Photoshop stores the two combined,
// C = V × P / 255, as the mask rendered from the vector mask, and the pixel mask P apart; at
// their densities what shows is V' × P' / 255 (each v' = 255 − density × (255 − v) / 255). The
// vector mask is C × 255 / P where P tells it (at least `told`); where P hides (nearly) all, the
// outline is drawn, unless where both tell it they disagree (an outline drawn otherwise than
// Photoshop's, one starting from all pixels shown). The result covers both masks' rectangles
// and, where it is drawn, the outline's on the canvas; its images and work are taken off what
// is left. Nothing when it cannot be made so.
std::optional<CombinedMask> combinedAtDensities(const RawLayer &layer, QSizeF canvas, qint64 &remaining,
                                                PSDWorkAllowance &work)
{
    constexpr int told = 32;
    const Bounds &cb = layer.maskBounds;
    const Bounds &pb = layer.realMaskBounds;
    const auto fitsBounds = [](const std::optional<QImage> &image, const Bounds &bounds) {
        return bounds.hasArea() ? image && image->size() == QSize(int(bounds.width()), int(bounds.height()))
                                : true;
    };
    if (!fitsBounds(layer.maskImage, cb) || !fitsBounds(layer.realMaskImage, pb))
        return std::nullopt;
    const QImage none;
    const QImage &c = cb.hasArea() ? *layer.maskImage : none;
    const QImage &p = pb.hasArea() ? *layer.realMaskImage : none;
    const uchar cOut = layer.maskDefaultColor;
    const uchar pOut = layer.realMaskDefaultColor;

    bool hides = pOut < told;
    for (int y = 0; y < p.height() && !hides; ++y) {
        const uchar *row = p.constScanLine(y);
        hides = std::any_of(row, row + p.width(), [](uchar v) { return v < told; });
    }
    Bounds whole = united(cb, pb);
    std::optional<QByteArray> outline;
    if (hides) {
        for (const char *key : {"vmsk", "vsms"}) {
            if (const auto block = layer.blocks.find(QString::fromLatin1(key)); block != layer.blocks.end()) {
                outline = block->second;
                break;
            }
        }
        const std::optional<QPainterPath> path = outline ? PSDVector::path(*outline, canvas) : std::nullopt;
        if (!path)
            return std::nullopt;
        const QRect drawn = path->boundingRect().toAlignedRect() & QRectF(QPointF(0, 0), canvas).toAlignedRect();
        if (!drawn.isEmpty())
            whole = united(whole, Bounds{drawn.top(), drawn.left(), drawn.top() + qint64(drawn.height()),
                                         drawn.left() + qint64(drawn.width())});
    }
    if (!whole.hasArea() || whole.width() > DocumentLimits::maxSide || whole.height() > DocumentLimits::maxSide)
        return std::nullopt;
    const QRect area(int(whole.left), int(whole.top), int(whole.width()), int(whole.height()));
    const qint64 pixels = qint64(area.width()) * area.height();
    if ((hides ? 2 : 1) * pixels > remaining || !work.take(pixels))
        return std::nullopt;
    std::optional<QImage> drawn;
    if (hides && !(drawn = PSDVector::coverage(*outline, canvas, area, work)))
        return std::nullopt;

    CombinedMask out;
    try {
        out.image = BrushRaster::context(area.width(), area.height(), true);
    } catch (const RasterError &) {
        return std::nullopt;
    }
    out.bounds = whole;
    const int vectorDensity = layer.vectorMaskDensity.value_or(255);
    const int pixelDensity = layer.userMaskDensity.value_or(255);
    const auto shown = [&](int v, int pv) { return uchar((atDensity(v, vectorDensity) * atDensity(pv, pixelDensity) + 127) / 255); };
    qint64 compared = 0;
    qint64 disagree = 0;
    for (int y = 0; y < area.height(); ++y) {
        RenderStop::check(); // a read the user cancelled stops between rows
        const qint64 cy = area.top() + y;
        uchar *row = out.image.scanLine(y);
        const uchar *outlineRow = drawn ? drawn->constScanLine(y) : nullptr;
        for (int x = 0; x < area.width(); ++x) {
            const qint64 cx = area.left() + x;
            const int pv = maskAt(p, pb, pOut, cx, cy);
            int v = 0;
            if (pv >= told) {
                v = std::min(255, (maskAt(c, cb, cOut, cx, cy) * 255 + pv / 2) / pv);
                if (outlineRow && pv >= 128) {
                    ++compared;
                    disagree += std::abs(v - int(outlineRow[x])) > 64;
                }
            } else if (outlineRow) {
                v = outlineRow[x];
            }
            row[x] = shown(v, pv);
        }
    }
    if (disagree * 100 > compared)
        return std::nullopt;
    // Beyond the area the outline (where drawn) shows nothing.
    out.outside = shown(pOut >= told ? std::min(255, (cOut * 255 + pOut / 2) / pOut) : 0, pOut);
    remaining -= (hides ? 2 : 1) * pixels;
    return out;
}

// The mask of a record. A layer with both a vector mask and a pixel mask stores, as its first
// mask (channel -2, marked as rendered), the two already combined: that one alone is its mask,
// and the real user mask (channel -3) only keeps the pixel mask apart for editing. A switched-off
// vector mask leaves the real user mask alone, or the rendered one disabled. A shape carries its
// outline in its pixels (drawn from it here, or as Photoshop stored them) and needs no mask
// rendered from that outline: only a real user mask remains. Each mask shows at its density: the
// vector mask's for a rendered mask, else the user mask's; and softened by its feather likewise,
// except the two combined, whose feathers cannot be told apart, and a shape's outline, which stays
// sharp: those feathers are told as left out, as is the density of a shape's outline, outside
// which the shape shows nothing; an outline's feather left out over a limit (`outlineLoss`, from
// spreadShape) is told with that limit.
void placeMask(PSDRecord &record, const RawLayer &layer, QSizeF canvas, bool outlineInPixels,
               std::optional<FeatherLoss> outlineLoss, qint64 &remaining, PSDWorkAllowance &work)
{
    const bool vector = layer.hasMask && layer.maskFromRendering;
    const bool real = layer.hasRealMask;
    const auto realMask = [&](bool disabled) {
        setMask(record, layer.realMaskImage, layer.realMaskBounds, layer.realMaskDefaultColor, disabled,
                layer.realMaskLinked, layer.userMaskDensity, layer.userMaskFeather, remaining, work);
    };
    if (vector && outlineInPixels) {
        if (real && layer.realMaskImage)
            realMask(layer.realMaskDisabled);
        if (!vectorMaskDisabled(layer)) {
            if (layer.vectorMaskFeather)
                record.readerNotes.push_back(outlineLoss ? featherNote(*outlineLoss, *layer.vectorMaskFeather)
                                                         : PSDNotes::maskFeatherLeftOut());
            if (layer.vectorMaskDensity && *layer.vectorMaskDensity < 255)
                record.readerNotes.push_back(PSDNotes::shapeDensityLeftOut());
        }
        return;
    }
    const std::optional<quint8> density = vector ? layer.vectorMaskDensity : layer.userMaskDensity;
    const std::optional<double> feather = vector ? layer.vectorMaskFeather : layer.userMaskFeather;
    if (!vector || !real) {
        if (layer.hasMask)
            setMask(record, layer.maskImage, layer.maskBounds, layer.maskDefaultColor,
                    layer.maskDisabled || (vector && vectorMaskDisabled(layer)), layer.maskLinked, density, feather,
                    remaining, work);
        else if (real)
            realMask(layer.realMaskDisabled);
        return;
    }
    if (layer.maskDisabled || vectorMaskDisabled(layer) || !layer.maskImage) {
        realMask(layer.realMaskDisabled);
        return;
    }
    const bool linked = layer.realMaskDisabled ? layer.maskLinked : layer.realMaskLinked;
    const bool fullDensities = layer.userMaskDensity.value_or(255) == 255 && layer.vectorMaskDensity.value_or(255) == 255;
    std::optional<CombinedMask> combined;
    if (!fullDensities && !layer.realMaskDisabled)
        combined = combinedAtDensities(layer, canvas, remaining, work);
    if (combined) {
        setMask(record, combined->image, combined->bounds, combined->outside, false, linked, std::nullopt,
                std::nullopt, remaining, work);
    } else {
        setMask(record, layer.maskImage, layer.maskBounds, layer.maskDefaultColor, false, linked, density,
                std::nullopt, remaining, work);
        if (!fullDensities && !layer.realMaskDisabled)
            record.readerNotes.push_back(PSDNotes::maskDensitiesLeftOut());
    }
    if (layer.vectorMaskFeather || (layer.userMaskFeather && !layer.realMaskDisabled))
        record.readerNotes.push_back(PSDNotes::maskFeatherLeftOut());
}

// A shape of one solid colour whose vector mask shows below full density or is feathered, kept as
// the pixels Photoshop stored: the colour within the sharp outline. Photoshop paints the colour
// over the whole canvas and lets the vector mask, at its density and feather, decide how much of
// it shows, beyond the outline too. The record is made so: its colour (taken from its most opaque
// stored pixel) over the canvas, under one mask that is the outline (the stored coverage)
// feathered and at its density, times the pixel mask at its own feather and density. False, and
// nothing changed, for any other record or when the canvas-sized colour and mask do not fit the
// pixels left; `outlineLoss` then says which limit a feathered outline would pass, if any.
bool spreadShape(PSDRecord &record, const RawLayer &layer, QSizeF canvas, qint64 &remaining, PSDWorkAllowance &work,
                 std::optional<FeatherLoss> &outlineLoss)
{
    const bool softOutline = layer.vectorMaskFeather || (layer.vectorMaskDensity && *layer.vectorMaskDensity < 255);
    if (record.kind != PSDRecord::Shape || record.shapeStyle || !record.pixels || record.pixels->isNull()
        || !layer.hasMask || !layer.maskFromRendering || vectorMaskDisabled(layer) || !softOutline
        || !layer.has({"SoCo"}) || layer.has({"vstk"}))
        return false;
    const QSize size(int(canvas.width()), int(canvas.height()));
    const qint64 pixels = qint64(size.width()) * size.height();
    if (size.isEmpty() || 3 * pixels > remaining) {
        if (!size.isEmpty())
            outlineLoss = FeatherLoss::pixels;
        return false;
    }
    if (layer.vectorMaskFeather && !work.take(feather_blur_work(size.width(), size.height(), *layer.vectorMaskFeather))) {
        outlineLoss = FeatherLoss::work;
        return false;
    }
    // The colour where the stored drawing is most opaque, and the drawing's coverage.
    const QImage &stored = *record.pixels;
    QImage coverage = BrushRaster::context(stored.width(), stored.height(), true);
    std::array<uchar, 4> colour{};
    for (int y = 0; y < stored.height(); ++y) {
        const uchar *row = stored.constScanLine(y);
        uchar *out = coverage.scanLine(y);
        for (int x = 0; x < stored.width(); ++x) {
            out[x] = row[4 * x + 3];
            if (row[4 * x + 3] > colour[3])
                std::copy_n(row + 4 * x, 4, colour.begin());
        }
    }
    if (colour[3] == 0)
        return false;
    const auto straight = [&](int c) {
        return uchar(std::min(255, (colour[size_t(c)] * 255 + colour[3] / 2) / colour[3]));
    };
    try {
        QImage outline = onCanvas(coverage, qint64(record.bounds.x()), qint64(record.bounds.y()), size, 0);
        if (layer.vectorMaskFeather) {
            QImage soft = BrushRaster::context(size.width(), size.height(), true);
            feather_blur(outline.constBits(), outline.bytesPerLine(), soft.bits(), soft.bytesPerLine(), size.width(),
                         size.height(), *layer.vectorMaskFeather);
            outline = std::move(soft);
        }
        outline = *withDensity(outline, layer.vectorMaskDensity);
        quint8 outside = atDensity(0, layer.vectorMaskDensity.value_or(255));
        if (layer.hasRealMask && layer.realMaskImage && !layer.realMaskDisabled) {
            // The pixel mask as its own record would show it, then on the canvas.
            PSDRecord pixelMask;
            qint64 left = remaining - 2 * pixels;
            setMask(pixelMask, layer.realMaskImage, layer.realMaskBounds, layer.realMaskDefaultColor, false, true,
                    layer.userMaskDensity, layer.userMaskFeather, left, work);
            if (!pixelMask.readerNotes.empty())
                return false;
            const QImage user = onCanvas(*pixelMask.mask, qint64(pixelMask.maskBounds.x()),
                                         qint64(pixelMask.maskBounds.y()), size, pixelMask.maskDefaultColor);
            for (int y = 0; y < size.height(); ++y) {
                uchar *row = outline.scanLine(y);
                const uchar *by = user.constScanLine(y);
                for (int x = 0; x < size.width(); ++x)
                    row[x] = uchar((row[x] * by[x] + 127) / 255);
            }
            outside = uchar((outside * pixelMask.maskDefaultColor + 127) / 255);
        }
        QImage fill = BrushRaster::context(size.width(), size.height(), false);
        const std::array<uchar, 4> opaque{straight(0), straight(1), straight(2), 255};
        for (int y = 0; y < size.height(); ++y) {
            uchar *row = fill.scanLine(y);
            for (int x = 0; x < size.width(); ++x)
                std::copy_n(opaque.begin(), 4, row + 4 * x);
        }
        record.pixels = std::move(fill);
        record.bounds = QRectF(QPointF(0, 0), QSizeF(size));
        record.mask = std::move(outline);
        record.maskBounds = record.bounds;
        record.maskDefaultColor = outside;
        record.maskEnabled = true;
        record.maskLinked = layer.realMaskDisabled || !layer.hasRealMask ? layer.maskLinked : layer.realMaskLinked;
        record.spreadOverCanvas = true;
    } catch (const RasterError &) {
        return false;
    }
    remaining -= 3 * pixels;
    return true;
}

// The record's shape: kept live when it can be, else drawn from its outline when the record has
// no pixels of its own. Each image made is taken off the pixels left.
// Whether the record's pixels were drawn from its outline here (a live shape without stored
// pixels). A drawn outline's work is taken off the read's allowance (PSDVector::raster).
bool placeShape(PSDRecord &record, const RawLayer &layer, QSizeF canvas, qint64 &remaining, PSDWorkAllowance &work)
{
    bool outlineDrawn = false;
    const auto charge = [&remaining](const QImage &image) {
        remaining = std::max<qint64>(remaining - qint64(image.width()) * image.height(), 0);
    };
    if (std::optional<PSDVector::Live> live = PSDVector::live(layer.blocks, canvas, remaining)) {
        // The file's own drawing of the shape, where it stores one, shows until the shape is
        // edited: its antialiasing is Photoshop's, also on an edge that only grazes a pixel (the
        // live drawing fills every pixel the box touches). A pixel mask leaves that drawing as it
        // is; only a mask rendered from the outline asks for the outline drawn here.
        if (!record.pixels || record.bounds.isEmpty() || (layer.hasMask && layer.maskFromRendering)) {
            charge(live->image);
            record.pixels = std::move(live->image);
            record.bounds = live->bounds;
            outlineDrawn = true;
        }
        record.shapeStyle = live->style;
        record.shapeNotes = std::move(live->shapeNotes);
        record.kind = PSDRecord::Shape;
    } else if (!record.pixels) {
        if (std::optional<PSDVector::Raster> raster =
                PSDVector::raster(layer.blocks, canvas, remaining, work, record.name)) {
            charge(raster->image);
            record.pixels = std::move(raster->image);
            record.bounds = raster->bounds;
            record.kind = PSDRecord::Shape;
        }
    }
    return outlineDrawn;
}

// Whether the raw layer becomes a fill layer covering the canvas (Kind Fill): not a folder, a
// marker or type, and fill settings without an outline that hides anything.
bool isCanvasFill(const RawLayer &layer)
{
    const quint32 section = layer.sectionType.value_or(0);
    return section != 1 && section != 2 && section != 3 && !layer.has({"TySh", "tySh", "txt2"})
        && PSDVector::isFillWithoutOutline(layer.blocks);
}

// The paint of each layer that becomes a fill over the canvas (isCanvasFill), read once for the
// read; nothing for the other layers and for fills that cannot be drawn.
std::vector<std::optional<QBrush>> canvasFills(const std::vector<RawLayer> &layers, QSizeF canvas)
{
    std::vector<std::optional<QBrush>> fills;
    fills.reserve(layers.size());
    for (const RawLayer &layer : layers) {
        RenderStop::check();
        fills.push_back(isCanvasFill(layer) ? PSDVector::fillBrush(layer.blocks, canvas) : std::nullopt);
    }
    return fills;
}

// The pixels the canvas fills draw: every fill layer without stored pixels (as its rectangle
// stands) that can be drawn takes the canvas. The read sets them aside before it makes any
// image, so that a file of many fills is refused before the first is drawn.
qint64 fillCharge(const std::vector<RawLayer> &layers, const std::vector<std::optional<QBrush>> &fills, QSizeF canvas)
{
    const qint64 each = std::max<qint64>(qint64(canvas.width()), 1) * std::max<qint64>(qint64(canvas.height()), 1);
    qint64 pixels = 0;
    for (size_t i = 0; i < layers.size(); ++i) {
        if (!layers[i].bounds.hasArea() && fills[i])
            pixels += each;
    }
    return pixels;
}

// A fill layer without an outline covers the canvas: its stored pixels where the file has them
// (a pattern fill's among them), else its solid colour or gradient (`paint`) drawn over the
// canvas (taken off the pixels left); a fill that cannot be drawn leaves the layer empty. Either
// way the layer is told as converted or dropped.
void placeFill(PSDRecord &record, const std::optional<QBrush> &paint, QSizeF canvas)
{
    if (!record.pixels || record.bounds.isEmpty()) {
        record.pixels.reset();
        // Set aside already (fillCharge).
        if (std::optional<PSDVector::Raster> drawn = paint ? PSDVector::fill(*paint, canvas) : std::nullopt) {
            record.pixels = std::move(drawn->image);
            record.bounds = drawn->bounds;
        }
    }
    record.readerNotes.push_back(record.pixels ? PSDNotes::fillConverted() : PSDNotes::fillDropped());
}

// Whether the record shows layer effects, which the import leaves out. The effects descriptor
// ("lfx2", "lmfx") switches them all off with "masterFXSwitch" and each one with its "enab":
// effects all switched off show nothing. Effects whose switches cannot be found (the legacy
// "lrFX" block alone among them) count as shown.
bool showsEffects(const RawLayer &layer)
{
    if (!layer.has({"lfx2", "lrFX", "lmfx"}))
        return false;
    for (const char *key : {"lfx2", "lmfx"}) {
        const auto block = layer.blocks.find(QString::fromLatin1(key));
        if (block == layer.blocks.end())
            continue;
        const QByteArray &descriptor = block->second;
        if (!PSDVector::boolean(descriptor, "masterFXSwitch").value_or(true))
            return false;
        static const QByteArray enabled = QByteArrayLiteral("enabbool");
        bool switches = false;
        for (qsizetype at = descriptor.indexOf(enabled); at >= 0 && at + enabled.size() < descriptor.size();
             at = descriptor.indexOf(enabled, at + enabled.size())) {
            if (descriptor.at(at + enabled.size()) != 0)
                return true;
            switches = true;
        }
        return !switches;
    }
    return true;
}

// Whether the record's vector mask is left out: an outline that is switched on and hides
// something, on a record neither drawn from it (shapes, fills and type carry their outline in
// their pixels) nor given the mask Photoshop rendered from it.
bool dropsVectorMask(const PSDRecord &record, const RawLayer &layer, QSizeF canvas)
{
    if (record.kind == PSDRecord::Shape || record.kind == PSDRecord::Fill || record.kind == PSDRecord::Text
        || (layer.hasMask && layer.maskFromRendering) || vectorMaskDisabled(layer))
        return false;
    for (const char *key : {"vmsk", "vsms"}) {
        const auto block = layer.blocks.find(QString::fromLatin1(key));
        if (block != layer.blocks.end())
            return PSDVector::path(block->second, canvas).has_value();
    }
    return false;
}

// Whether an artboard group fills its area with a background colour (white unless its settings
// say otherwise; type 3 is transparent), which the editor's groups cannot draw.
bool hasArtboardBackground(const RawLayer &layer)
{
    for (const char *key : {"artb", "artd", "abdd"}) {
        const auto block = layer.blocks.find(QString::fromLatin1(key));
        if (block == layer.blocks.end())
            continue;
        PSDDescriptor::Reader reader{&block->second, 0, 0};
        const std::optional<PSDDescriptor::Descriptor> settings = reader.descriptor(true);
        if (!settings)
            return true;
        const auto type = settings->find(QStringLiteral("artboardBackgroundType"));
        const double *value = type == settings->end() ? nullptr : std::get_if<double>(&type->second);
        return !value || *value != 3;
    }
    return false;
}

// The whole pixels a record's rectangle touches.
QRect pixelArea(const PSDRecord &record)
{
    return record.bounds.toAlignedRect();
}

// Where a record hides everything below it: the opaque pixels of a visible Normal layer at full
// opacity, not clipped and without a mask in use, taken row by row where a row's opaque pixels
// are one run (rows of several runs are left out).
QRegion opaqueArea(const PSDRecord &record)
{
    if (record.isGroup || record.clipping || record.opacity < 1 || record.adjustment || !record.pixels
        || (record.mask && record.maskEnabled) || record.blendMode() != LayerBlendMode::normal)
        return {};
    const QImage &image = *record.pixels;
    const QRect area = pixelArea(record);
    if (image.isNull() || image.size() != area.size())
        return {};
    if (!image.hasAlphaChannel())
        return QRegion(area);
    const bool rgba = image.format() == QImage::Format_RGBA8888_Premultiplied || image.format() == QImage::Format_RGBA8888;
    const auto opaque = [&](const uchar *row, int x, int y) {
        return (rgba ? row[x * 4 + 3] : qAlpha(image.pixel(x, y))) == 255;
    };
    std::vector<QRect> runs; // banded already: top to bottom, one a row, never two alike in a row
    QRect run; // the rows so far of one span
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        int first = 0;
        while (first < image.width() && !opaque(row, first, y))
            ++first;
        int end = first;
        while (end < image.width() && opaque(row, end, y))
            ++end;
        int rest = end;
        while (rest < image.width() && !opaque(row, rest, y))
            ++rest;
        const QRect span = end > first && rest == image.width() ? QRect(first, y, end - first, 1) : QRect();
        if (!run.isEmpty() && span.left() == run.left() && span.right() == run.right() && !span.isEmpty()) {
            run.setBottom(y);
            continue;
        }
        if (!run.isEmpty())
            runs.push_back(run);
        run = span;
    }
    if (!run.isEmpty())
        runs.push_back(run);
    // Set at once: joining the runs one by one walks the region made so far for each.
    QRegion region;
    region.setRects(runs.data(), int(runs.size()));
    return region.translated(area.topLeft());
}

// What the content of a folder does, as far as passing it through can show: where opaque layers
// already hide what lies below (from the start of the nearest folder composed on its own), where
// layers paint, whether two of them overlap, whether one blends other than Normal where nothing
// of the folder hides the outside, whether it holds an adjustment.
struct FolderContent
{
    QRegion below; // what the document holds below the folder (of the folder composed on its own)
    QRegion covered;
    QRegion painted;
    bool overlaps = false;
    bool mixes = false;
    bool adjusts = false;

    void paint(const QRect &area)
    {
        overlaps = overlaps || painted.intersects(area);
        painted += area;
    }
    // Whether a layer over the area blends with something below the folder that the folder's
    // own content does not hide.
    bool reachesBelow(const QRect &area) const { return !((QRegion(area) & below) - covered).isEmpty(); }
};

// The editor's folders pass through: the folder's opacity reaches each of its layers, and its
// layers blend with everything below. A Normal folder of Photoshop is composed on its own first,
// then laid over what is below at its opacity. The two differ where the folder holds a layer that
// blends other than Normal (or an adjustment) over something below the folder that its own
// opaque layers do not hide, where a folder below full opacity holds layers that overlap or an
// adjustment, and where the folder has effects; such a folder is told so. Folders that pass through in Photoshop too
// hand their content on to the folder they are in. `folders` are the indices of the Normal
// folders and whether each shows effects.
//
// The regions grow with the layers' places, which the file sets: each record's region work (its
// regions' rectangles, and the rows of its pixels) is taken off the allowance before it is done.
// Once over it the walk ends; the folders it did not finish are told that they were not checked.
void noteIsolatedFolders(std::vector<PSDRecord> &records, const std::vector<std::pair<size_t, bool>> &folders,
                         QSizeF canvas, PSDWorkAllowance &work)
{
    if (folders.empty())
        return;
    std::set<QUuid> isolated;
    for (const auto &[index, effects] : folders)
        isolated.insert(records[index].id);
    std::map<QUuid, const PSDRecord *> groups;
    for (const PSDRecord &record : records) {
        if (record.isGroup)
            groups[record.id] = &record;
    }
    const QRect wholeCanvas = QRectF(QPointF(0, 0), canvas).toAlignedRect();
    std::map<QUuid, FolderContent> contents;
    QRegion painted; // what the document holds so far, bottom up
    // A folder's content as its first record meets it: what lies below it then; a folder that
    // passes through starts from its own folder's content at that point.
    const std::function<FolderContent &(const QUuid &)> contentOf = [&](const QUuid &id) -> FolderContent & {
        if (const auto found = contents.find(id); found != contents.end())
            return found->second;
        FolderContent start;
        start.below = painted;
        const auto group = groups.find(id);
        if (group != groups.end() && !isolated.contains(id) && group->second->blendKey == QLatin1String("pass")
            && group->second->parent) {
            const FolderContent &outer = contentOf(*group->second->parent);
            start.below = outer.below;
            start.covered = outer.covered;
        }
        return contents.emplace(id, std::move(start)).first->second;
    };
    const auto parentOf = [&](const QUuid &id) {
        const auto group = groups.find(id);
        return group == groups.end() ? std::nullopt : group->second->parent;
    };
    size_t walked = records.size(); // the records whose regions were worked out
    for (size_t index = 0; index < records.size(); ++index) {
        const PSDRecord &record = records[index];
        if (!record.visible)
            continue;
        for (std::optional<QUuid> up = record.parent; up; up = parentOf(*up))
            contentOf(*up);
        const QRect area = pixelArea(record);
        const bool paints = !record.isGroup && record.kind != PSDRecord::Adjustment && record.pixels && !area.isEmpty();
        // Joining, cutting and comparing regions walks their rectangles: twice every rectangle
        // this record's steps may meet bounds their work.
        qint64 rects = painted.rectCount() + (paints ? area.height() : 0) + 1;
        if (record.parent) {
            const FolderContent &container = contentOf(*record.parent);
            rects += container.below.rectCount() + container.covered.rectCount() + container.painted.rectCount();
            if (const auto own = contents.find(record.id); record.isGroup && own != contents.end())
                rects += own->second.painted.rectCount() + own->second.covered.rectCount();
        }
        if (!work.take(2 * rects)) {
            walked = index;
            break;
        }
        if (paints)
            painted += area;
        if (!record.parent)
            continue;
        FolderContent &container = contentOf(*record.parent);
        if (record.isGroup) {
            const auto own = contents.find(record.id);
            if (own == contents.end())
                continue; // an empty folder
            const FolderContent &content = own->second;
            if (record.blendKey == QLatin1String("pass") && !isolated.contains(record.id)) {
                container.overlaps = container.overlaps || content.overlaps || container.painted.intersects(content.painted);
                container.painted += content.painted;
                container.covered = content.covered;
                container.mixes = container.mixes || content.mixes;
                container.adjusts = container.adjusts || content.adjusts;
            } else {
                const QRect drawn = content.painted.boundingRect();
                if (record.blendKey != QLatin1String("pass"))
                    container.mixes = container.mixes || container.reachesBelow(drawn);
                container.paint(drawn);
            }
            continue;
        }
        if (record.kind == PSDRecord::Adjustment) {
            if (!record.adjustment)
                continue; // one left out is told by itself
            container.adjusts = true;
            container.mixes = container.mixes || container.reachesBelow(wholeCanvas);
            continue;
        }
        if (!paints)
            continue;
        const std::optional<LayerBlendMode> mode = record.blendMode();
        if (mode && *mode != LayerBlendMode::normal)
            container.mixes = container.mixes || container.reachesBelow(area);
        container.paint(area);
        container.covered += opaqueArea(record);
    }
    for (const auto &[index, effects] : folders) {
        PSDRecord &folder = records[index];
        if (!folder.visible)
            continue;
        // A folder's content is whole once the walk has passed its record, which follows it.
        if (index >= walked && !effects) {
            folder.readerNotes.push_back(PSDNotes::normalFolderUnchecked());
            continue;
        }
        const auto content = contents.find(folder.id);
        const bool differs = content != contents.end()
            && (content->second.mixes || (folder.opacity < 1 && (content->second.overlaps || content->second.adjusts)));
        if (effects || differs)
            folder.readerNotes.push_back(PSDNotes::normalFolderPassesThrough());
    }
}

PSDDocument parse(const QByteArray &bytes, qint64 budget, PSDWorkAllowance &work)
{
    PSDRecords::Cursor cursor{&bytes, 0};
    const PSDHeader header = PSDReader::readHeader(cursor, true);
    PSDDocument document;
    document.width = qint32(header.width);
    document.height = qint32(header.height);
    document.resolution = header.resolution;

    if (cursor.length(header.psb) < 4)
        return document;
    cursor.length(header.psb); // the layer info's own length
    const int count = std::abs(int(qint16(cursor.u16())));
    if (count > maxLayerRecords)
        throw PSDError(PSDError::TooManyLayers);
    std::vector<RawLayer> layers;
    layers.reserve(size_t(count));
    // Reading the gradients' settings is charged as their records are met, before any is read.
    qint64 gradients = 0;
    for (int i = 0; i < count; ++i) {
        RenderStop::check(); // records may hold megabytes of settings each
        layers.push_back(PSDRecords::readRecord(cursor, header.psb));
        const qint64 gradient = PSDVector::gradientWork(layers.back().blocks);
        gradients += gradient;
        if (!work.take(gradient))
            work.charge(gradient, QStringLiteral("The gradients of this Photoshop file hold more than %1 KB of "
                                                  "settings and stops to lay out.")
                                       .arg(QLocale().toString(gradients / PSDVector::gradientWorkPerByte / 1024)));
    }

    for (RawLayer &layer : layers) {
        if (std::abs(layer.bounds.left) > maxPlacement || std::abs(layer.bounds.top) > maxPlacement)
            PSDRecords::cropToCanvas(layer, header.width, header.height);
    }
    // The fills drawn over the canvas are set aside first: nothing is decoded for a file whose
    // fills alone are over the budget.
    const QSizeF canvas(double(header.width), double(header.height));
    const std::vector<std::optional<QBrush>> paints = canvasFills(layers, canvas);
    if (!PSDRecords::fitsBudget(layers, budget - fillCharge(layers, paints, canvas))) {
        for (RawLayer &layer : layers)
            PSDRecords::cropToCanvas(layer, header.width, header.height);
        if (!PSDRecords::fitsBudget(layers, budget - fillCharge(layers, paints, canvas)))
            throw ImageImportError(ImageImportError::OverBudget, ImageImportError::Reason::documentBudget);
    }
    const qint64 fills = fillCharge(layers, paints, canvas);
    qint64 used = 0;
    for (RawLayer &layer : layers) {
        RenderStop::check(); // a read the user cancelled stops between layers
        PSDRecords::decodeChannels(cursor, layer, budget - fills - used, header.psb);
        used += PSDRecords::decodedPixels(layer);
    }
    // The layers show the colours the composite shows: converted from the file's profile.
    if (const std::optional<QColorSpace> profile = PSDChannelCoder::conversionProfile(header.iccProfile)) {
        for (RawLayer &layer : layers) {
            RenderStop::check();
            if (layer.pixels)
                layer.colorsConverted = PSDChannelCoder::convertToSRGB(*layer.pixels, *profile);
        }
    }
    document.records = PSDReader::assemble(layers, canvas, budget - used, work, paints); // the fills set aside again there
    return document;
}

} // namespace

std::optional<LayerBlendMode> PSDRecord::blendMode() const
{
    return fromPSD(blendKey);
}

std::vector<PSDRecord> PSDReader::assemble(const std::vector<RawLayer> &layers, QSizeF canvas, qint64 budget,
                                           PSDWorkAllowance &work, const std::vector<std::optional<QBrush>> &paints)
{
    qint64 remaining = std::max<qint64>(budget, 0);
    const qint64 fills = fillCharge(layers, paints, canvas);
    if (fills > remaining)
        throw ImageImportError(ImageImportError::OverBudget, ImageImportError::Reason::documentBudget);
    remaining -= fills;
    std::stack<QUuid> open; // the groups whose marker was met and whose folder was not yet
    std::vector<PSDRecord> records;
    records.reserve(layers.size());
    std::vector<std::pair<size_t, bool>> normalFolders; // index, and whether it shows effects
    for (size_t index = 0; index < layers.size(); ++index) {
        const RawLayer &layer = layers[index];
        RenderStop::check(); // a read the user cancelled stops between shapes
        PSDRecord record;
        const quint32 section = layer.sectionType.value_or(0);
        if (section == 3) {
            // A group inside as many groups as a document holds around a layer: refused here,
            // before the tree's work grows with its depth (the document would refuse it anyway).
            if (open.size() >= size_t(LayerHierarchy::maxEnclosingGroups))
                throw PSDError(PSDError::NestedTooDeeply);
            open.push(QUuid::createUuid());
            continue;
        }
        if (section == 1 || section == 2) {
            record.isGroup = true;
            if (!open.empty()) {
                record.id = open.top();
                open.pop();
            }
        }
        if (!open.empty())
            record.parent = open.top();
        record.name = storableName(layer.name);
        record.visible = !layer.hidden;

        // A folder is composed by its divider's blend key where it has one.
        const QString blendKey = record.isGroup ? layer.sectionBlendKey.value_or(layer.blendKey) : layer.blendKey;
        if (record.isGroup && (blendKey == QLatin1String("pass") || blendKey == QLatin1String("norm")))
            record.blendKey = QStringLiteral("pass");
        else
            record.blendKey = blendKey;
        record.clipping = layer.clipping;
        if (record.isGroup)
            record.kind = PSDRecord::Group;
        else if (layer.has({"TySh", "tySh", "txt2"}))
            record.kind = PSDRecord::Text;
        else if (isCanvasFill(layer))
            record.kind = PSDRecord::Fill;
        else if (layer.has({"SoCo", "GdFl", "PtFl", "vscg", "vstk"}))
            record.kind = PSDRecord::Shape;
        else if (layer.has({"SoLd", "SoLE"}))
            record.kind = PSDRecord::SmartObject;
        else if (showsEffects(layer))
            record.kind = PSDRecord::Effects;
        else if (std::any_of(layer.blocks.begin(), layer.blocks.end(),
                             [](const auto &block) { return PSDReader::adjustmentKeys.contains(block.first); }))
            record.kind = PSDRecord::Adjustment;
        record.croppedToCanvas = layer.cropped;
        // Fill opacity counts whether or not the layer had effects: content hidden by a fill of
        // 0 % stays hidden although its effects are gone.
        record.layerOpacity = layer.opacity / 255.0;
        record.fillOpacity = layer.fillOpacity / 255.0;
        record.opacity = record.layerOpacity * record.fillOpacity;

        if (record.isGroup) {
            record.bounds = QRectF(QPointF(0, 0), canvas);
        } else {
            record.bounds = rectOf(layer.bounds);
            record.pixels = layer.pixels;
        }
        if (record.kind == PSDRecord::Text) {
            // Drawn by the builder: its work is charged here, with the read's. A text over the
            // allowance keeps the pixels the file stores, told so.
            record.text = PSDText::parse(layer.blocks);
            if (record.text && !work.take(PSDText::renderWork(*record.text))) {
                record.text.reset();
                record.readerNotes.push_back(PSDNotes::textTooCostly());
            }
        }
        if (record.isGroup && hasArtboardBackground(layer))
            record.readerNotes.push_back(PSDNotes::artboardBackground());
        bool outlineDrawn = false;
        if (record.kind == PSDRecord::Fill)
            placeFill(record, paints[index], canvas);
        else if (!record.isGroup && !record.text)
            outlineDrawn = placeShape(record, layer, canvas, remaining, work);
        std::optional<FeatherLoss> outlineLoss;
        if (!spreadShape(record, layer, canvas, remaining, work, outlineLoss))
            placeMask(record, layer, canvas, outlineDrawn || record.kind == PSDRecord::Shape, outlineLoss, remaining,
                      work);
        if (dropsVectorMask(record, layer, canvas))
            record.readerNotes.push_back(PSDNotes::vectorMaskDropped());
        if (!record.isGroup) {
            record.adjustment = PSDAdjustments::parse(layer.blocks);
            if (record.adjustment) {
                record.kind = PSDRecord::Adjustment;
                for (const QString &note : PSDAdjustments::formulaNotes(*record.adjustment))
                    record.readerNotes.push_back(note);
            }
        }
        // Effects are left out whatever the record became: a type, shape, fill, smart-object,
        // adjustment layer or folder with effects is told so beside its own notes.
        if (record.kind != PSDRecord::Effects && showsEffects(layer))
            record.readerNotes.push_back(PSDNotes::effectsDiscarded());
        // The colours the layer shows are the file's own, converted, where it keeps its stored
        // pixels or takes its colour from them.
        record.colorsConverted = layer.colorsConverted && record.pixels
            && (record.spreadOverCanvas || (layer.pixels && record.pixels->cacheKey() == layer.pixels->cacheKey()));
        if (record.isGroup && blendKey == QLatin1String("norm"))
            normalFolders.emplace_back(records.size(), showsEffects(layer));
        records.push_back(std::move(record));
    }
    if (!open.empty())
        throw PSDError(PSDError::Damaged);
    noteIsolatedFolders(records, normalFolders, canvas, work);
    return records;
}

PSDDocument PSDReader::read(const QByteArray &bytes, qint64 budget)
{
    PSDWorkAllowance work;
    return read(bytes, budget, work);
}

PSDDocument PSDReader::read(const QByteArray &bytes, qint64 budget, PSDWorkAllowance &work)
{
    try {
        return parse(bytes, budget, work);
    } catch (const std::runtime_error &error) {
        qCWarning(lcIO).noquote() << "a Photoshop file was refused:" << QString::fromUtf8(error.what());
        throw;
    }
}

PSDDocument PSDReader::read(const QString &path, qint64 budget)
{
    QFile file;
    openFile(file, path);
    // A view of the guarded mapping, never copied: every record's images are made of decoded
    // copies, so nothing refers to the mapping once it ends with this call. A file that shrinks
    // or changes meanwhile is refused as unreadable, whatever the reader made of its bytes.
    return MappedFile::readWhole(file, path, [budget](const QByteArray &bytes) { return read(bytes, budget); });
}
