#pragma once

#include "io/FileStamp.h"
#include "io/RawDevelopSettings.h"

#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class RawDecoder;
struct RawColours;

// Camera raw files developed through LibRaw into 8-bit premultiplied RGBA rasters in sRGB, with
// four settings: exposure, white balance as temperature and tint, and a tone-curve boost.
//
// White balance is the program's own: a temperature and tint become a white point near the
// Planckian locus, which the camera's colour matrix turns into the multipliers handed to LibRaw;
// the as-shot multipliers go the opposite way into a temperature and tint. LibRaw delivers linear
// 16-bit sRGB; exposure and the tone curve are applied here and dithered down to 8 bits in one
// banded pass that reads LibRaw's own image (through its output curve and orientation, as
// dcraw_make_mem_image would copy it) straight into the raster.
//
// LibRaw lives in the module "vellanor_raw.so" (RawModule.h), loaded on first use. Only regular
// files reach it: anything else is refused as Unreadable before LibRaw opens it, so that a FIFO
// never blocks the caller.
//
// Errors: ImageImportError Unreadable (open, unpack, develop or output fails or LibRaw's data
// checks find its data damaged, the file is not a regular file, its raw data is missing or
// undecodable, or the module cannot be loaded), RawLayout (a sensor of other than three colours),
// ColourData (a colour matrix or daylight balance that cannot make a white), WhiteBalance (a
// white the camera cannot produce); ExportError renderFailed when a raster or buffer cannot be
// allocated. Failures are logged on lcIO as "cannot develop <path> <step> <reason>".
class RawImporter
{
public:
    // Whether the file's name gives a camera raw type (its MIME type inherits "image/x-dcraw");
    // the contents are not read.
    static bool matches(const QString &path);
    // Whether the named MIME type is a camera raw type (a type inherits itself).
    static bool isRawType(const QString &mimeName);
    // The glob patterns of every camera raw type of the MIME database, sorted case-sensitively
    // (duplicates kept), for the open dialog's filter.
    static QStringList globs();

    // The size a full develop of the file has, read without unpacking; none when the file cannot
    // be opened. Any thread.
    static std::optional<QSize> pixelSize(const QString &path);
    // The bytes a pixel of a full develop is charged for its peak: LibRaw's 16-bit four-channel
    // image (8) and the 8-bit layer toned from it (4). The raw data of a mosaic sensor (2 a
    // photosite) lives beside the image only until LibRaw has copied it, and the image gives its
    // memory back as the layer is toned, so the real peak (the image beside the demosaic's
    // buffers) stays below the charge.
    static constexpr qint64 developPeakBytesPerPixel = 8 + 4;
    // What a full develop to outputSize is charged against the document's pixel budget: its peak
    // in pixels of DocumentLimits::bytesPerBudgetedPixel bytes, rounded up. Pure.
    static qint64 budgetedPixels(QSize outputSize);
    // The shot's own settings (exposure 0, boost 1, the temperature and tint of the camera's
    // as-shot white); none when the file cannot be opened, its sensor is not three-colour, its
    // colour data is unusable or its white has no finite temperature. Any thread.
    static std::optional<RawDevelopSettings> asShot(const QString &path);
    // The file developed with the settings in a LibRaw of its own; with longestSide, scaled to
    // fit a square of that side (developed at half size when the sensor is larger). Any thread.
    static QImage develop(const QString &path, const RawDevelopSettings &settings,
                          std::optional<double> longestSide);

    // White-balance model. Points are CIE 1931 (x, y); tint moves along the locus normal in
    // CIE 1960 (u, v), 1/3000 per unit, toward larger v (green) for a positive tint. Pure
    // functions, safe on any thread.

    // The Planckian locus by the cubic-spline approximation of Kim et al. (2002). Temperatures
    // above 25,000 K count as 25,000 K; below 1667 K x stays at its 1667 K value.
    static QPointF planckian(double temperature);
    // The white of a temperature moved off the locus by tint.
    static QPointF whitePoint(double temperature, double tint);
    // The temperature (kelvin) and tint whose white point is nearest to xy: the inverse of
    // whitePoint over 1667 .. 25,000 K.
    static std::pair<double, double> temperatureOf(QPointF xy);

    // The process's develops, one at a time. It keeps the last file opened for a preview
    // unpacked, so that moving a slider re-runs only LibRaw's develop and the tone pass.
    class Queue
    {
    public:
        // The one queue of the process, made on first use.
        static Queue &shared();

        // With longestSide (a preview): develops with the kept decoder when it holds path
        // (compared exactly), else opens and unpacks the file into a new one that replaces the
        // kept one. Without (an import): the kept decoder is taken out of the queue and developed
        // for the last time when it holds path and the file at path is still the version it
        // unpacked (its stamp unchanged), so the file the sheet previewed is not read and
        // unpacked again; otherwise it is dropped first, so that its buffers do not add to the
        // import's peak, and RawImporter::develop runs, whose decoder is not kept. Every develop
        // holds the queue's lock from start to end. Errors as RawImporter::develop; a failed open
        // leaves the kept decoder as it was.
        QImage develop(const QString &path, const RawDevelopSettings &settings, std::optional<double> longestSide);
        // Drops the kept decoder (call it off the GUI thread: freeing one takes a while).
        void release();
        // How many develops the queue has begun, waiting for its lock or not.
        qint64 developsBegun() const { return begun.load(); }

    private:
        Queue() = default;
        std::mutex mutex;
        QString keptPath;
        std::optional<FileStamp> keptStamp; // of the file when the kept decoder opened it
        std::shared_ptr<RawDecoder> kept;
        std::atomic<qint64> begun{0};
    };

private:
    // A new decoder from the module; Unreadable when the module cannot be loaded.
    static std::shared_ptr<RawDecoder> decoder(const QString &path);
    // A decoder with the regular file at path opened and, when asked, unpacked with its data
    // checked; stamp (when given) is set to the stamp of the version read.
    static std::shared_ptr<RawDecoder> opened(const QString &path, bool unpack,
                                              std::optional<FileStamp> *stamp = nullptr);
    // Logs "cannot develop <path> <step> <detail>" and throws ImageImportError Unreadable.
    [[noreturn]] static void refuse(const QString &path, const char *step, const QString &detail);
    // RawLayout unless the sensor has three colours.
    static void requireThreeColours(int colours, const QString &path);
    // ColourData when the colour matrix or the daylight multipliers cannot make a white.
    static void requireUsableColours(const RawColours &colours, const QString &path);
    // LibRaw reports success for files whose data is stripped, cut short or undecodable, and
    // develops them into black, white or noise: a failure is never passed off as a picture.
    // Refuses (Unreadable) what the decoder's data checks find after unpacking ...
    static void requireUnpackedData(const RawDecoder &raw, const QString &path);
    // ... and after developing.
    static void requireDevelopedData(const RawDecoder &raw, const QString &path);
    // Develops an opened and unpacked decoder with the settings; without keepRawData its raw data
    // is freed as soon as LibRaw has copied it, and LibRaw's image page by page as it is toned
    // (a decoder that will not develop again).
    static QImage render(RawDecoder &raw, const QString &path, const RawDevelopSettings &settings,
                         std::optional<double> longestSide, bool keepRawData);
};
