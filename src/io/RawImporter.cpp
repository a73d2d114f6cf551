#include "io/RawImporter.h"
#include "raster/SrgbCurve.h"

#include "filters/pixels/DitherPixels.h"
#include "io/ExportError.h"
#include "io/ImageImportError.h"
#include "io/RawModule.h"
#include "io/FileStamp.h"
#include "io/RegularFile.h"
#include "raster/DocumentLimits.h"
#include "raster/Logging.h"
#include "raster/OptionalModule.h"
#include "raster/ParallelBands.h"
#include "raster/RasterMemory.h"

#include <QColorSpace>
#include <QFile>
#include <QMimeDatabase>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// CIE 1931 (x, y) to CIE 1960 (u, v) and back.
QPointF uvOf(QPointF xy)
{
    const double d = -2 * xy.x() + 12 * xy.y() + 3;
    return {4 * xy.x() / d, 6 * xy.y() / d};
}

QPointF xyOf(QPointF uv)
{
    const double d = 2 * uv.x() - 8 * uv.y() + 4;
    return {3 * uv.x() / d, 2 * uv.y() / d};
}

// The unit normal of the locus at temperature in (u, v), pointing toward larger v.
QPointF normalAt(double temperature)
{
    const QPointF a = uvOf(RawImporter::planckian(temperature - 1));
    const QPointF b = uvOf(RawImporter::planckian(temperature + 1));
    const QPointF d = b - a;
    const double length = std::hypot(d.x(), d.y());
    QPointF n(-d.y() / length, d.x() / length);
    if (n.y() < 0)
        n = -n;
    return n;
}

double dot(QPointF a, QPointF b)
{
    return a.x() * b.x() + a.y() * b.y();
}

using Matrix = std::array<std::array<double, 3>, 3>;
using Vector = std::array<double, 3>;

// Linear sRGB (D65) to XYZ and back, in their seven-decimal forms.
constexpr Matrix srgbToXYZ{{{0.4124564, 0.3575761, 0.1804375},
                            {0.2126729, 0.7151522, 0.072175},
                            {0.0193339, 0.119192, 0.9503041}}};
constexpr Matrix xyzToSRGB{{{3.2404542, -1.5371385, -0.4985314},
                            {-0.969266, 1.8760108, 0.041556},
                            {0.0556434, -0.2040259, 1.0572252}}};

Vector times(const Matrix &m, const Vector &v)
{
    Vector out{};
    for (int row = 0; row < 3; ++row)
        out[row] = m[row][0] * v[0] + m[row][1] * v[1] + m[row][2] * v[2];
    return out;
}

Matrix cameraToSRGB(const RawColours &colours)
{
    Matrix m{};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            m[row][column] = colours.cameraToSRGB[row][column];
    return m;
}

// The inverse by cofactors; its determinant through determinant.
Matrix inverse(const Matrix &m, double &determinant)
{
    Matrix cofactor{};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const int r1 = (row + 1) % 3, r2 = (row + 2) % 3;
            const int c1 = (column + 1) % 3, c2 = (column + 2) % 3;
            cofactor[row][column] = m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1];
        }
    }
    determinant = m[0][0] * cofactor[0][0] + m[0][1] * cofactor[0][1] + m[0][2] * cofactor[0][2];
    Matrix out{};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            out[row][column] = cofactor[column][row] / determinant;
    return out;
}

// The largest ratio of two daylight multipliers a usable camera has.
constexpr float maxMultiplierSpread = 64;

// The transfer curves mixed by boost: s is the sRGB curve, r the BT.709 curve.
double toneOf(double v, double boost)
{
    v = std::min(v, 1.0);
    const double s = linearToSrgb(v);
    const double r = v < 0.018 ? 4.5 * v : 1.099 * std::pow(v, 0.45) - 0.099;
    return s + boost * (r - s);
}

// The tone pass depends only on the 16-bit value, the scale and the boost: one table a render,
// which takes LibRaw's image values through LibRaw's output curve first.
std::vector<quint16> toneTable(double scale, double boost, const quint16 *outputCurve)
{
    std::vector<quint16> table(65536);
    for (size_t value = 0; value < table.size(); ++value) {
        const double tone = toneOf(outputCurve[value] / 65535.0 * scale, boost);
        table[value] = quint16(std::clamp(std::lround(65535 * tone), 0L, 65535L));
    }
    return table;
}

// Why the camera's colour data cannot turn a white into multipliers, or an empty text. Real
// cameras' daylight multipliers lie within a factor of about 4 of one another; a colour matrix
// read from a damaged file (a zero denominator is read as 1) gives spreads of thousands.
QString colourFault(const RawColours &colours)
{
    const Matrix m = cameraToSRGB(colours);
    for (const auto &row : m)
        for (const double v : row)
            if (!std::isfinite(v))
                return QStringLiteral("its colour matrix is not finite");
    double determinant = 0;
    inverse(m, determinant);
    if (!std::isfinite(determinant) || std::abs(determinant) < 1e-9)
        return QStringLiteral("its colour matrix is singular");
    const float *daylight = colours.daylightMultipliers;
    if (!std::all_of(daylight, daylight + 3, [](float v) { return std::isfinite(v) && v > 0; }))
        return QStringLiteral("its daylight multipliers are not positive");
    const auto [least, most] = std::minmax_element(daylight, daylight + 3);
    if (*most / *least > maxMultiplierSpread)
        return QStringLiteral("its daylight multipliers spread by a factor of %1").arg(double(*most / *least));
    return {};
}

} // namespace

QPointF RawImporter::planckian(double temperature)
{
    const double t = std::min(temperature, 25000.0);
    double x;
    if (t < 1667) {
        x = 0.5646383046146513; // the 1667 K value of the first cubic
    } else if (t <= 4000) {
        x = -266123900.0 / (t * t * t) - 234358.9 / (t * t) + 877.6956 / t + 0.17991;
    } else {
        x = -3025846900.0 / (t * t * t) + 2107037.9 / (t * t) + 222.6347 / t + 0.24039;
    }
    const double x2 = x * x;
    const double x3 = x2 * x;
    double y;
    if (t <= 2222)
        y = -1.1063814 * x3 - 1.3481102 * x2 + 2.18555832 * x - 0.20219683;
    else if (t <= 4000)
        y = -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867;
    else
        y = 3.081758 * x3 - 5.8733867 * x2 + 3.75112997 * x - 0.37001483;
    return {x, y};
}

QPointF RawImporter::whitePoint(double temperature, double tint)
{
    return xyOf(uvOf(planckian(temperature)) + (tint / 3000) * normalAt(temperature));
}

std::pair<double, double> RawImporter::temperatureOf(QPointF xy)
{
    const QPointF p = uvOf(xy);
    const auto distance = [&](double mired) {
        const QPointF q = uvOf(planckian(1000000 / mired));
        return std::hypot(p.x() - q.x(), p.y() - q.y());
    };
    // Coarse: whole mireds 40 .. 600 (25,000 K .. 1667 K); ties keep the lower mired.
    double best = 40;
    double bestDistance = distance(best);
    for (int m = 41; m <= 600; ++m) {
        const double d = distance(m);
        if (d < bestDistance) {
            best = m;
            bestDistance = d;
        }
    }
    // Fine: golden-section search around the best whole mired.
    constexpr double ratio = 0.6180339887498949;
    double lo = best - 1;
    double hi = best + 1;
    for (int round = 0; round < 60; ++round) {
        const double g = (hi - lo) * ratio;
        const double m1 = hi - g;
        const double m2 = lo + g;
        if (distance(m1) < distance(m2))
            hi = m2;
        else
            lo = m1;
    }
    const double temperature = 1000000 / ((lo + hi) / 2);
    const double tint = 3000 * dot(normalAt(temperature), p - uvOf(planckian(temperature)));
    return {temperature, tint};
}

bool RawImporter::isRawType(const QString &mimeName)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeName);
    return type.isValid() && type.inherits(QStringLiteral("image/x-dcraw"));
}

bool RawImporter::matches(const QString &path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    return type.isValid() && type.inherits(QStringLiteral("image/x-dcraw"));
}

QStringList RawImporter::globs()
{
    QStringList patterns;
    const QList<QMimeType> types = QMimeDatabase().allMimeTypes();
    for (const QMimeType &type : types) {
        if (type.inherits(QStringLiteral("image/x-dcraw")))
            patterns += type.globPatterns();
    }
    std::sort(patterns.begin(), patterns.end());
    return patterns;
}

void RawImporter::refuse(const QString &path, const char *step, const QString &detail)
{
    if (lcIO().isWarningEnabled())
        qCWarning(lcIO).noquote() << "cannot develop" << path << step << detail;
    throw ImageImportError(ImageImportError::Unreadable);
}

void RawImporter::requireThreeColours(int colours, const QString &path)
{
    if (colours == 3)
        return;
    if (lcIO().isWarningEnabled())
        qCWarning(lcIO).noquote() << "cannot develop" << path << "a sensor of" << colours << "colours";
    throw ImageImportError(ImageImportError::RawLayout);
}

void RawImporter::requireUsableColours(const RawColours &colours, const QString &path)
{
    const QString fault = colourFault(colours);
    if (fault.isEmpty())
        return;
    if (lcIO().isWarningEnabled())
        qCWarning(lcIO).noquote() << "cannot develop" << path << fault;
    throw ImageImportError(ImageImportError::ColourData);
}

std::shared_ptr<RawDecoder> RawImporter::decoder(const QString &path)
{
    QString missing;
    const auto create = reinterpret_cast<RawDecoderFunction>(
        OptionalModule::entry(QLatin1String(rawModuleFile), rawModuleEntry, &missing));
    if (!create)
        refuse(path, "load", QStringLiteral("the camera raw decoder is missing: ") + missing);
    std::shared_ptr<RawDecoder> made(create());
    return made;
}

void RawImporter::requireUnpackedData(const RawDecoder &raw, const QString &path)
{
    const QString fault = raw.dataFault();
    if (!fault.isEmpty())
        refuse(path, "unpack", fault);
}

void RawImporter::requireDevelopedData(const RawDecoder &raw, const QString &path)
{
    const QString fault = raw.processFault();
    if (!fault.isEmpty())
        refuse(path, "process", fault);
}

std::shared_ptr<RawDecoder> RawImporter::opened(const QString &path, bool unpack, std::optional<FileStamp> *stamp)
{
    // LibRaw opens the file by name and would block on a FIFO: only a regular file reaches it.
    QFile file;
    switch (RegularFile::open(file, path)) {
    case RegularFile::Outcome::opened:
        break;
    case RegularFile::Outcome::missing:
        refuse(path, "open", QStringLiteral("no such file"));
    case RegularFile::Outcome::notRegular:
        refuse(path, "open", QStringLiteral("not a regular file"));
    case RegularFile::Outcome::failed:
        refuse(path, "open", file.errorString());
    }
    // What LibRaw read (its headers, and the raw data when unpacked) is trusted only when the
    // file opened here stayed the same and its name still leads to it, so LibRaw read that file.
    const StableRead stable(file);
    if (stamp)
        *stamp = stable.stamp();
    return stable.run(
        path,
        [&] {
            std::shared_ptr<RawDecoder> raw = decoder(path);
            if (const int code = raw->open(QFile::encodeName(path)))
                refuse(path, "open", raw->errorText(code));
            if (unpack) {
                if (const int code = raw->unpack())
                    refuse(path, "unpack", raw->errorText(code));
                requireUnpackedData(*raw, path);
            }
            return raw;
        },
        path);
}

std::optional<QSize> RawImporter::pixelSize(const QString &path)
{
    try {
        return opened(path, false)->outputSize();
    } catch (const ImageImportError &) {
        return std::nullopt;
    }
}

std::optional<RawDevelopSettings> RawImporter::asShot(const QString &path)
{
    try {
        const std::shared_ptr<RawDecoder> raw = opened(path, false);
        const RawColours colours = raw->openedColours();
        requireThreeColours(colours.colours, path);
        requireUsableColours(colours, path);
        const float *mul = colours.cameraMultipliers[0] > 0 ? colours.cameraMultipliers : colours.daylightMultipliers;
        Vector cameraWhite{};
        for (int c = 0; c < 3; ++c)
            cameraWhite[c] = double(colours.daylightMultipliers[c]) / mul[c];
        const Vector xyz = times(srgbToXYZ, times(cameraToSRGB(colours), cameraWhite));
        const double sum = xyz[0] + xyz[1] + xyz[2];
        const auto [temperature, tint] = temperatureOf(QPointF(xyz[0] / sum, xyz[1] / sum));
        if (!std::isfinite(temperature) || !std::isfinite(tint)) {
            qCWarning(lcIO).noquote() << "cannot develop" << path << "its as-shot white has no temperature";
            return std::nullopt;
        }
        RawDevelopSettings settings;
        settings.exposure = 0;
        settings.temperature = float(temperature);
        settings.tint = float(tint);
        settings.boost = 1;
        settings.shotTemperature = settings.temperature;
        settings.shotTint = settings.tint;
        return settings;
    } catch (const ImageImportError &) {
        return std::nullopt;
    }
}

// The peak, but never less than the pixels of the layer the develop makes: the layer is charged
// as any other once it is in the document.
qint64 RawImporter::budgetedPixels(QSize outputSize)
{
    const qint64 pixels = qint64(std::max(outputSize.width(), 0)) * std::max(outputSize.height(), 0);
    const qint64 bytes = pixels * developPeakBytesPerPixel;
    return std::max(pixels, (bytes + DocumentLimits::bytesPerBudgetedPixel - 1) / DocumentLimits::bytesPerBudgetedPixel);
}

QImage RawImporter::develop(const QString &path, const RawDevelopSettings &settings, std::optional<double> longestSide)
{
    const std::shared_ptr<RawDecoder> raw = opened(path, true);
    return render(*raw, path, settings, longestSide, false);
}

QImage RawImporter::render(RawDecoder &raw, const QString &path, const RawDevelopSettings &settings,
                           std::optional<double> longestSide, bool keepRawData)
{
    const RawColours colours = raw.unpackedColours();
    requireThreeColours(colours.colours, path);
    requireUsableColours(colours, path);

    // The camera multipliers that make the chosen white neutral: the white's linear sRGB taken
    // back through the camera's matrix, relative to the camera's daylight balance.
    const QPointF white = whitePoint(settings.temperature, settings.tint);
    const Vector xyz{white.x() / white.y(), 1, (1 - white.x() - white.y()) / white.y()};
    double determinant = 0;
    const Matrix toCamera = inverse(cameraToSRGB(colours), determinant);
    const Vector camera = times(toCamera, times(xyzToSRGB, xyz));
    Vector c{};
    for (int i = 0; i < 3; ++i)
        c[i] = camera[i] / colours.daylightMultipliers[i];
    const float multipliers[3] = {float(c[1] / c[0]), 1, float(c[1] / c[2])};
    // A singular matrix gives NaN multipliers, which no comparison with 0 catches.
    const bool usable = std::isfinite(determinant) && determinant != 0
        && std::all_of(c.begin(), c.end(), [](double v) { return std::isfinite(v) && v > 0; })
        && std::all_of(std::begin(multipliers), std::end(multipliers), [](float v) { return std::isfinite(v); });
    if (!usable) {
        if (lcIO().isWarningEnabled())
            qCWarning(lcIO).noquote() << "cannot develop" << path << "at" << settings.temperature << "K, tint"
                                      << settings.tint << ": the camera sees no such white";
        throw ImageImportError(ImageImportError::WhiteBalance);
    }
    const float smallest = std::min({multipliers[0], multipliers[1], multipliers[2]});

    const QSize sensor = raw.sensorSize();
    const bool halfSize = longestSide && std::max(sensor.width(), sensor.height()) > *longestSide;
    if (const int code = raw.process(multipliers, halfSize, keepRawData))
        refuse(path, "process", raw.errorText(code));
    requireDevelopedData(raw, path);

    // A decoder that will not develop again has given back its raw data (when the develop could
    // not, before the raster is made).
    if (!keepRawData)
        raw.releaseRawData();
    RawPicture picture;
    if (const int code = raw.picture(picture))
        refuse(path, "output", raw.errorText(code));
    const std::vector<quint16> table =
        toneTable(std::exp2(double(settings.exposure)) * smallest, settings.boost, picture.curve);
    QImage raster = RasterMemory::allocate(picture.width, picture.height, QImage::Format_RGBA8888_Premultiplied);
    if (raster.isNull())
        throw ExportError(ExportError::renderFailed);
    raster.setColorSpace(QColorSpace::SRgb);
    // Toned and dithered straight from LibRaw's image into the raster, in bands.
    uchar *const bits = raster.bits();
    const qsizetype stride = raster.bytesPerLine();
    const auto tone = [&](int top, int count) {
        dither_quantize16_toned(picture.samples + top * picture.rowStep, picture.pixelStep, picture.rowStep,
                                table.data(), bits + top * stride, picture.width, count, stride, top);
    };
    // Rows of the picture that lie one after another in LibRaw's image (not turned a quarter):
    // a decoder that will not develop again gives each chunk of its image back once toned, so
    // that the image shrinks as the raster grows instead of both being whole at once.
    const qint64 rowSamples = qint64(picture.width) * 4;
    if (!keepRawData && std::abs(picture.pixelStep) == 4 && std::abs(picture.rowStep) == rowSamples) {
        parallelChunks(picture.height, qint64(picture.width) * 12, [&](int top, int count) {
            tone(top, count);
            const quint16 *first = picture.samples + top * picture.rowStep;
            const quint16 *last = picture.samples + (top + count - 1) * picture.rowStep;
            const quint16 *lowest = std::min(first, last) + std::min<qint64>(0, (picture.width - 1) * picture.pixelStep);
            RasterMemory::discard(lowest, qint64(count) * rowSamples * qint64(sizeof(quint16)));
        });
    } else {
        parallelBands(picture.height, qint64(picture.width) * 12, tone);
    }

    if (longestSide && *longestSide < std::max(raster.width(), raster.height())) {
        const int side = int(*longestSide);
        const QSize fitted = raster.size().scaled(QSize(side, side), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        QImage scaled = raster.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (scaled.isNull())
            throw ExportError(ExportError::renderFailed);
        return scaled;
    }
    return raster;
}

RawImporter::Queue &RawImporter::Queue::shared()
{
    static Queue queue;
    return queue;
}

QImage RawImporter::Queue::develop(const QString &path, const RawDevelopSettings &settings,
                                   std::optional<double> longestSide)
{
    ++begun;
    const std::lock_guard lock(mutex);
    if (!longestSide) {
        std::shared_ptr<RawDecoder> last = std::move(kept);
        kept.reset();
        // The file the sheet previewed, unpacked already: developed once more, for the last time.
        if (last && keptPath == path && keptStamp && FileStamp::at(path) == keptStamp)
            return render(*last, path, settings, std::nullopt, false);
        last.reset();
        return RawImporter::develop(path, settings, std::nullopt);
    }
    if (!kept || keptPath != path) {
        std::optional<FileStamp> stamp;
        std::shared_ptr<RawDecoder> fresh = opened(path, true, &stamp);
        kept = std::move(fresh);
        keptPath = path;
        keptStamp = stamp;
    }
    const std::shared_ptr<RawDecoder> raw = kept;
    return render(*raw, path, settings, longestSide, true);
}

void RawImporter::Queue::release()
{
    std::shared_ptr<RawDecoder> dropped;
    {
        const std::lock_guard lock(mutex);
        dropped = std::move(kept);
        kept.reset();
    }
    // freed here, outside the lock
}
