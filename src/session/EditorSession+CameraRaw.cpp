// The Camera Raw Filter's panel on the session: its view state, the automatic white balance, and
// the work on the picture while the filter is open: the readout under the pointer, the targeted
// drag, the eyedroppers and the upright guides.
#include "session/EditorSession.h"

#include "raster/BrushRaster.h"
#include "raster/Logging.h"
#include "raster/RasterError.h"
#include "session/AdjustmentSession.h"
#include "session/CommitChecks.h"

#include <QLoggingCategory>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <new>
#include <stdexcept>

// The readout as it changes, off unless asked for ("vellanor.camera-raw.readout.debug=true" in
// QT_LOGGING_RULES): what the panel's readout line shows, for following it from outside.
Q_LOGGING_CATEGORY(lcCameraRawReadout, "vellanor.camera-raw.readout", QtInfoMsg)

namespace {

// 0.35 setting units per document pixel of a targeted drag, positive upwards.
constexpr double dragUnitsPerPixel = 0.35;
// A picked colour's hue, saturation and lightness ranges when it is added or picked again.
constexpr double pickedHueRange = 30;
constexpr double pickedToneRange = 0.4;

using Pixel = std::array<int, 4>; // red, green, blue, alpha: premultiplied bytes

// The pixel at (x, y) of an image in any format, drawn into a one-pixel premultiplied RGBA
// raster; throws RasterError when that raster cannot be made.
[[gnu::noinline]] Pixel drawnPixel(const QImage &image, int x, int y)
{
    QImage one = BrushRaster::context(1, 1, false);
    {
        QPainter painter(&one);
        BrushRaster::draw(image, QRectF(0, 0, 1, 1), painter, QRectF(x, y, 1, 1));
    }
    const uchar *bytes = one.constBits();
    return Pixel{bytes[0], bytes[1], bytes[2], bytes[3]};
}

// The one pixel whose top-left corner is at the floored point, as premultiplied 8-bit RGBA; none
// off the image (a NaN coordinate is off). A raster already in that format is read in place, as
// it is on every pointer move; any other is drawn (drawnPixel).
inline std::optional<Pixel> pixelAt(const QImage &image, QPointF point)
{
    const QSize size = image.size();
    if (!(point.x() >= 0) || !(point.y() >= 0) || !(point.x() < size.width()) || !(point.y() < size.height()))
        return std::nullopt;
    // Both are at least 0, so truncating floors.
    const int x = int(point.x());
    const int y = int(point.y());
    if (image.format() != QImage::Format_RGBA8888_Premultiplied)
        return drawnPixel(image, x, y);
    const uchar *bytes = image.constScanLine(y) + size_t(x) * 4;
    return Pixel{bytes[0], bytes[1], bytes[2], bytes[3]};
}

// The point in pixels of the raster that toDocument places; none when the placement cannot be
// inverted. Runs on every pointer move: an unrotated placement is undone without building the
// inverse.
inline std::optional<QPointF> rasterPoint(const QTransform &toDocument, QPointF documentPoint)
{
    // Read from the matrix itself: QTransform::type() is a call of its own.
    const bool unrotated = toDocument.m12() == 0 && toDocument.m21() == 0 && toDocument.m13() == 0
        && toDocument.m23() == 0 && toDocument.m33() == 1;
    if (unrotated) {
        const QPointF moved = documentPoint - QPointF(toDocument.dx(), toDocument.dy());
        if (toDocument.m11() == 1 && toDocument.m22() == 1)
            return moved;
        if (toDocument.m11() == 0 || toDocument.m22() == 0)
            return std::nullopt;
        return QPointF(moved.x() / toDocument.m11(), moved.y() / toDocument.m22());
    }
    bool invertible = false;
    const QPointF at = toDocument.inverted(&invertible).map(documentPoint);
    return invertible ? std::optional(at) : std::nullopt;
}

// ceil(2^32 / a) for every alpha a from 1 (entry 0 unused): (n × entry a) >> 32 is n / a,
// truncated, for every n up to 255 × 255 + 127, without a division per pixel.
constexpr std::array<uint64_t, 256> alphaReciprocals = [] {
    std::array<uint64_t, 256> table{};
    for (uint64_t a = 1; a < 256; ++a)
        table[a] = ((uint64_t(1) << 32) + a - 1) / a;
    return table;
}();

// Straight channels 0..1 of a premultiplied pixel with alpha above 0.
std::array<double, 3> straight(const Pixel &pixel)
{
    const double alpha = pixel[3];
    return {std::min(pixel[0] / alpha, 1.0), std::min(pixel[1] / alpha, 1.0), std::min(pixel[2] / alpha, 1.0)};
}

// Hue in degrees (0 up to 360) by the six-sector formula; 0 for a colourless colour.
double hueOf(const std::array<double, 3> &c)
{
    const double high = std::max({c[0], c[1], c[2]});
    const double low = std::min({c[0], c[1], c[2]});
    const double chroma = high - low;
    if (chroma <= 1e-6)
        return 0;
    double h = high == c[0] ? (c[1] - c[2]) / chroma : high == c[1] ? 2 + (c[2] - c[0]) / chroma : 4 + (c[0] - c[1]) / chroma;
    h /= 6;
    if (h < 0)
        h += 1;
    return h * 360;
}

// The HSL saturation of a sampled pixel, chroma / (1 - |2 lightness - 1|), worked back from the
// sample's HSV saturation s = chroma / max and lightness L = (max + min) / 2, so max = 2L / (2 - s).
// 0 for a colourless pixel. A picked point colour stores this, the measure the point-colour
// kernel compares with: HSV's would miss pastel colours, the clicked one included.
double hslSaturation(const CameraRawPixelSample &sample)
{
    const double s = sample.saturation;
    const double lightness = sample.lightness;
    const double chroma = s * 2 * lightness / (2 - s);
    const double denominator = 1 - std::abs(2 * lightness - 1);
    if (!(chroma > 1e-6) || !(denominator > 0))
        return 0;
    return std::clamp(chroma / denominator, 0.0, 1.0);
}

// Distance of two hues around the circle, the shorter way.
double hueDistance(double a, double b)
{
    const double d = std::fmod(std::abs(a - b), 360.0);
    return d > 180 ? 360 - d : d;
}

// The balance of the layer image; none, with a log line, when measuring fails. Runs on the pool.
std::optional<CameraRawSettings::Balance> measureBalance(const ImportedImage &layer)
{
    try {
        return CameraRawSettings::autoBalance(layer.image());
    } catch (const RasterError &error) {
        qCWarning(lcApp).noquote() << "Camera Raw's Auto found no memory:" << error.what();
    } catch (const std::bad_alloc &error) {
        qCWarning(lcApp).noquote() << "Camera Raw's Auto found no memory:" << error.what();
    } catch (const std::exception &error) {
        qCWarning(lcApp).noquote() << "Camera Raw's Auto failed:" << error.what();
    } catch (...) {
        qCWarning(lcApp).noquote() << "Camera Raw's Auto failed";
    }
    return std::nullopt;
}

} // namespace

void EditorSession::setCameraRawPanel(const CameraRawPanel &panel)
{
    if (!filterEdit)
        return;
    filterEdit->cameraRawPanel = panel;
    Q_EMIT changed();
}

void EditorSession::applyCameraRawAutoWhiteBalance(std::function<void()> done)
{
    const auto finish = [this, done] {
        if (done)
            AdjustmentSession::post(this, done);
    };
    if (!filterEdit || filterEdit->kind != FilterKind::cameraRaw || filterEdit->isCommitting) {
        finish();
        return;
    }
    FilterSettings settings = filterEdit->settings;
    settings.cameraRaw.whiteBalance = 1;
    updateFilter(settings, filterEdit->showsPreview);

    const QUuid editID = filterEdit->id;
    JobEnd end;
    end.name = "Camera Raw's Auto";
    end.showFailure = [](const QString &message) {
        qCWarning(lcApp).noquote() << "Camera Raw's Auto failed:" << message;
    };
    end.settle = finish;
    runJob([layer = filterEdit->source] { return measureBalance(layer); },
           [this, editID](const std::optional<CameraRawSettings::Balance> &balance) {
               if (!balance || !filterEdit || filterEdit->id != editID || filterEdit->isCommitting
                   || filterEdit->settings.cameraRaw.whiteBalance != 1)
                   return;
               FilterSettings next = filterEdit->settings;
               next.cameraRaw.temperature = balance->temperature;
               next.cameraRaw.tint = balance->tint;
               updateFilter(next, filterEdit->showsPreview);
           },
           std::move(end));
}

// --- Sampling the preview ---

std::optional<CameraRawPixelSample> EditorSession::cameraRawSample(QPointF documentPoint) const
{
    if (!filterEdit)
        return std::nullopt;
    const FilterEdit &edit = *filterEdit;
    const std::optional<QPointF> at = rasterPoint(edit.previewToDocument, documentPoint);
    if (!at)
        return std::nullopt;
    std::optional<Pixel> pixel;
    try {
        pixel = pixelAt(edit.preview ? *edit.preview : edit.previewSource, *at);
    } catch (const RasterError &error) {
        qCWarning(lcApp).noquote() << "Camera Raw's sample found no memory:" << error.what();
        return std::nullopt;
    }
    if (!pixel || (*pixel)[3] == 0)
        return std::nullopt;
    const std::array<double, 3> c = straight(*pixel);
    const double high = std::max({c[0], c[1], c[2]});
    const double low = std::min({c[0], c[1], c[2]});
    CameraRawPixelSample sample;
    sample.luminance = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
    sample.hue = hueOf(c);
    sample.saturation = high > 0 ? (high - low) / high : 0;
    sample.lightness = (high + low) / 2;
    return sample;
}

std::optional<QPointF> EditorSession::cameraRawNormalizedPoint(QPointF documentPoint) const
{
    if (!filterEdit)
        return std::nullopt;
    const FilterEdit &edit = *filterEdit;
    const std::optional<QPointF> at = rasterPoint(edit.previewToDocument, documentPoint);
    const double width = edit.previewSource.width();
    const double height = edit.previewSource.height();
    if (!at || !(at->x() >= 0) || !(at->y() >= 0) || !(at->x() < width) || !(at->y() < height))
        return std::nullopt;
    return QPointF(at->x() / width, at->y() / height);
}

void EditorSession::updateCameraRawReadout(QPointF documentPoint)
{
    if (!filterEdit || filterEdit->kind != FilterKind::cameraRaw)
        return;
    FilterEdit &edit = *filterEdit;
    std::optional<Pixel> pixel;
    const std::optional<QPointF> at = rasterPoint(edit.previewToDocument, documentPoint);
    try {
        if (at)
            pixel = pixelAt(edit.preview ? *edit.preview : edit.previewSource, *at);
    } catch (const RasterError &error) {
        qCWarning(lcApp).noquote() << "Camera Raw's readout found no memory:" << error.what();
        return;
    }
    std::optional<std::array<int32_t, 3>> &readout = edit.cameraRawPanel.readout;
    if (!pixel || (*pixel)[3] == 0) {
        if (readout) {
            readout.reset();
            qCDebug(lcCameraRawReadout, "readout R —   G —   B —");
            Q_EMIT changed();
        }
        return;
    }
    // Unpremultiplied with rounding, in integers: (c × 255 + a / 2) / a, at most 255.
    const int alpha = (*pixel)[3];
    const uint64_t reciprocal = alphaReciprocals[size_t(alpha)];
    std::array<int32_t, 3> shown{};
    for (size_t i = 0; i < 3; ++i) {
        const uint64_t n = uint64_t((*pixel)[i] * 255 + alpha / 2);
        shown[i] = std::min(int32_t((n * reciprocal) >> 32), 255);
    }
    if (readout && (*readout)[0] == shown[0] && (*readout)[1] == shown[1] && (*readout)[2] == shown[2])
        return;
    readout = shown;
    qCDebug(lcCameraRawReadout, "readout R %d   G %d   B %d", shown[0], shown[1], shown[2]);
    Q_EMIT changed();
}

// --- The targeted drag ---

void EditorSession::beginCameraRawDrag(QPointF documentPoint)
{
    if (!filterEdit || filterEdit->kind != FilterKind::cameraRaw || filterEdit->isCommitting
        || !std::isfinite(documentPoint.y()))
        return;
    const std::optional<CameraRawPixelSample> sample = cameraRawSample(documentPoint);
    if (!sample)
        return;
    filterEdit->cameraRawPanel.targetDrag =
        CameraRawTargetDrag{documentPoint.y(), filterEdit->settings.cameraRaw, sample->luminance, sample->hue};
    Q_EMIT changed();
}

void EditorSession::dragCameraRaw(QPointF documentPoint)
{
    if (!filterEdit || !filterEdit->cameraRawPanel.targetDrag || !std::isfinite(documentPoint.y()))
        return;
    const CameraRawPanel &panel = filterEdit->cameraRawPanel;
    const CameraRawTargetDrag &drag = *panel.targetDrag;
    // Every move starts again from the press, so clamps never accumulate.
    const double delta = (drag.originY - documentPoint.y()) * dragUnitsPerPixel;
    FilterSettings settings = filterEdit->settings;
    settings.cameraRaw = drag.settings;
    CameraRawSettings &raw = settings.cameraRaw;
    if (panel.curveTargeted) {
        if (panel.curveMode != 0) {
            raw.curve = drag.settings.curve.nudged(panel.pointChannel, drag.tone, delta / 100);
        } else {
            double &region = raw.curve.region(drag.tone);
            region = std::clamp(region + delta, -100.0, 100.0);
        }
    } else if (panel.mixerTargeted) {
        const std::array<double, 8> weights = CameraRawMixerSettings::weights(drag.hue);
        std::array<double, 8> &shifts = panel.mixerProperty == 0 ? raw.mixer.hue
            : panel.mixerProperty == 1                            ? raw.mixer.saturation
                                                                  : raw.mixer.luminance;
        for (size_t i = 0; i < shifts.size(); ++i) {
            if (weights[i] > 0)
                shifts[i] = std::clamp(shifts[i] + weights[i] * delta, -100.0, 100.0);
        }
    }
    updateFilter(settings, filterEdit->showsPreview);
}

// --- The eyedroppers ---

namespace {

// The layer's own straight colour under a document point for the white-balance and defringe
// eyedroppers; none when the edit, the flag, the document or the layer's pixel is missing.
// Throws what reading the layer raster throws.
std::optional<std::array<double, 3>> layerColor(const EditorSession &session, bool armed, QPointF documentPoint)
{
    const std::optional<FilterEdit> &edit = session.filterEdit;
    if (!edit || edit->kind != FilterKind::cameraRaw || !armed || edit->isCommitting || !session.document)
        return std::nullopt;
    if (!(documentPoint.x() >= 0) || !(documentPoint.y() >= 0) || !(documentPoint.x() < session.document->width)
        || !(documentPoint.y() < session.document->height))
        return std::nullopt;
    const QSize size = edit->source.size();
    const std::optional<QPointF> at =
        rasterPoint(BrushRaster::pixelToDocument(edit->transform, size.width(), size.height()), documentPoint);
    if (!at)
        return std::nullopt;
    const std::optional<Pixel> pixel = pixelAt(edit->source.image(), *at);
    if (!pixel || (*pixel)[3] == 0)
        return std::nullopt;
    return straight(*pixel);
}

// The white-balance and defringe eyedroppers: with the eyedropper `flag` armed, the layer's colour
// under the point rewrites a copy of the settings through `take` (false: nothing to change), and
// the copy goes to updateFilter. Reading the layer, the reference tables or the settings may throw
// anything: none of it may leave a mouse handler, and the alert names the action that failed.
void sampleLayer(EditorSession &session, bool CameraRawPanel::*flag, QPointF documentPoint, const QString &failureTitle,
                 const std::function<bool(const std::array<double, 3> &, CameraRawSettings &)> &take)
{
    if (!session.filterEdit)
        return;
    bool failed = false;
    const QString failure = CommitChecks::anyFailureOf(
        [&] {
            const std::optional<std::array<double, 3>> color =
                layerColor(session, session.filterEdit->cameraRawPanel.*flag, documentPoint);
            if (!color)
                return;
            FilterSettings settings = session.filterEdit->settings;
            if (take(*color, settings.cameraRaw))
                session.updateFilter(settings, session.filterEdit->showsPreview);
        },
        failed, true);
    if (failed)
        session.setBrushError(failure, failureTitle);
}

} // namespace

void EditorSession::sampleCameraRawWhiteBalance(QPointF documentPoint)
{
    sampleLayer(*this, &CameraRawPanel::samplingWhiteBalance, documentPoint,
                QStringLiteral("Couldn’t set the white balance"),
                [](const std::array<double, 3> &color, CameraRawSettings &raw) {
                    const std::optional<CameraRawSettings::Balance> balance =
                        CameraRawSettings::neutralizeStraight(color[0], color[1], color[2]);
                    if (!balance)
                        return false;
                    raw.whiteBalance = 0;
                    raw.temperature = balance->temperature;
                    raw.tint = balance->tint;
                    return true;
                });
}

void EditorSession::sampleCameraRawDefringe(QPointF documentPoint)
{
    sampleLayer(*this, &CameraRawPanel::samplingDefringe, documentPoint, QStringLiteral("Couldn’t set the defringe hues"),
                [](const std::array<double, 3> &color, CameraRawSettings &raw) {
                    const double hue = hueOf(color);
                    CameraRawOpticsSettings &optics = raw.optics;
                    const std::array<double, 2> range{hue - 25, hue + 25};
                    // Measured around the circle, so a fringe at 5° is near purple's 290°, not far
                    // from it; an equal distance counts as green.
                    const bool purple = hueDistance(hue, 90) > hueDistance(hue, 290);
                    (purple ? optics.purpleHue : optics.greenHue) = range;
                    double &amount = purple ? optics.purpleAmount : optics.greenAmount;
                    if (amount == 0)
                        amount = 50;
                    return true;
                });
}

void EditorSession::sampleCameraRawPointColor(QPointF documentPoint)
{
    if (!filterEdit || filterEdit->kind != FilterKind::cameraRaw || filterEdit->isCommitting
        || !filterEdit->cameraRawPanel.samplingPointColor)
        return;
    const std::optional<CameraRawPixelSample> sample = cameraRawSample(documentPoint);
    if (!sample)
        return;
    CameraRawPointColor picked;
    picked.hue = sample->hue;
    picked.saturation = hslSaturation(*sample);
    picked.luminance = sample->lightness;

    FilterSettings settings = filterEdit->settings;
    std::vector<CameraRawPointColor> &points = settings.cameraRaw.mixer.points;
    const int count = int(points.size());
    const int selected = filterEdit->cameraRawPanel.selectedPointColor;
    if (selected >= 0 && selected < count) {
        CameraRawPointColor &entry = points[size_t(selected)];
        entry.hue = picked.hue;
        entry.saturation = picked.saturation;
        entry.luminance = picked.luminance;
        entry.hueRange = pickedHueRange;
        entry.saturationRange = pickedToneRange;
        entry.luminanceRange = pickedToneRange;
        entry.visualizeRange = false;
    } else if (count <= 7) {
        points.push_back(picked);
        filterEdit->cameraRawPanel.selectedPointColor = count;
    }
    updateFilter(settings, filterEdit->showsPreview);
}

// --- Upright guides ---

void EditorSession::beginCameraRawGeometryGuide(QPointF documentPoint)
{
    if (!filterEdit || filterEdit->kind != FilterKind::cameraRaw || filterEdit->isCommitting
        || !filterEdit->cameraRawPanel.drawingGuides)
        return;
    const std::optional<QPointF> at = cameraRawNormalizedPoint(documentPoint);
    if (!at)
        return;
    filterEdit->cameraRawPanel.pendingGuide = std::pair(*at, *at);
    Q_EMIT changed();
}

void EditorSession::continueCameraRawGeometryGuide(QPointF documentPoint)
{
    if (!filterEdit || !filterEdit->cameraRawPanel.drawingGuides || !filterEdit->cameraRawPanel.pendingGuide)
        return;
    // Outside the picture the end stays at the last point inside.
    const std::optional<QPointF> at = cameraRawNormalizedPoint(documentPoint);
    if (!at)
        return;
    filterEdit->cameraRawPanel.pendingGuide->second = *at;
    Q_EMIT changed();
}

void EditorSession::commitCameraRawGeometryGuide()
{
    if (!filterEdit || !filterEdit->cameraRawPanel.pendingGuide)
        return;
    const auto [start, end] = *std::exchange(filterEdit->cameraRawPanel.pendingGuide, std::nullopt);
    FilterSettings settings = filterEdit->settings;
    settings.cameraRaw.geometry.guides.push_back(CameraRawGeometryGuide{start, end});
    settings.cameraRaw.geometry.upright = CameraRawUpright::guided;
    // A click without a drag leaves a guide too short to keep; the settings drop it. While the
    // edit commits the settings stay; only the pending line goes.
    if (filterEdit->isCommitting)
        Q_EMIT changed();
    else
        updateFilter(settings, filterEdit->showsPreview);
}
