#pragma once

#include "document/PaletteColor.h"
#include "io/ExportFormat.h"
#include "io/ExportRaster.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class EditorSession;
class JPEGPreview;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QShortcut;
class QSlider;
class QToolButton;

// The Export As sheet: format (PNG, JPEG, PDF), pixel size, JPEG quality and background over a
// flattened raster. Every change encodes the real file in the background, 200 ms after the last
// change, and shows its byte count and the picture those bytes decode to; Export hands over
// exactly those bytes. The document is never changed, and the sheet neither closes nor deletes
// itself: the completion callback gets the chosen bytes on Export and none on Cancel.
//
// GUI thread only. Encodings run through the session's runJob on copies of the raster and the
// settings; each request owns a fresh atomic cancel flag that the next request sets, so only the
// newest encoding can install its result and a superseded JPEG encoding stops early.
class ExportAsSheet : public QWidget
{
    Q_OBJECT

public:
    // One installed encoding: the settings it was made for, the file bytes and their picture.
    struct Encoded
    {
        ExportFormat format = ExportFormat::PNG;
        double quality = 0;
        PaletteColor matte;
        QSize size;
        QByteArray bytes;
        QImage image;
    };
    // The answer on Export.
    struct Chosen
    {
        QByteArray bytes;
        ExportFormat format = ExportFormat::PNG;
    };
    // The result of one background encoding; all empty when it was cancelled.
    struct Made
    {
        std::optional<QByteArray> bytes;
        QImage image;
        std::optional<QString> error;
    };

    // The stored JPEG quality, 0 to 1, written when a JPEG is exported.
    static inline const QString qualityKey = QStringLiteral("jpegExportQuality");
    static constexpr int waitMs = 200;

    ExportAsSheet(ExportRaster raster, EditorSession &session, ExportFormat format,
                  std::function<void(std::optional<Chosen>)> done, QWidget *parent);
    ~ExportAsSheet() override;

    // Refreshes every control from the state.
    void synchronize();
    // The settings changed: flags the running encoding, clears the error, restarts the wait.
    void request();
    // Starts the background encoding of the current settings.
    void encode();
    // The target size at that scale of the raster, within the export limits; a new size requests
    // an encoding.
    void setScale(double scale);
    // Both size fields show the target size, focused or not.
    void showSize();
    void setMatte(const PaletteColor &matte);
    void setFormat(ExportFormat format);
    void setQuality(double quality);
    // The preview's explicit zoom, else the fit zoom of the target size.
    double shownZoom() const;
    void zoomBy(int direction);
    // (Re)binds fit, 100 %, zoom in and zoom out to the keys in force for Ctrl+0, Ctrl+1,
    // Ctrl+= and Ctrl+-.
    void bindZoomKeys();

    ExportFormat format() const { return m_format; }
    double quality() const { return m_quality; }
    PaletteColor matte() const { return m_matte; }
    QSize targetSize() const { return m_target; }
    const std::optional<Encoded> &encoded() const { return m_encoded; }
    const std::optional<QString> &error() const { return m_error; }
    // Whether the installed encoding was made for the settings on show.
    bool isFresh() const;

    // The target size of a w x h raster at scale s: s limited to 1 % .. the export limits (200
    // megapixels, 30,000 pixels a side), each side rounded, at least 1; when rounding passes the
    // area limit, each side is rounded down instead.
    static QSize scaledSize(QSize raster, double scale);
    // The stored quality: 0.85 for a missing, unreadable or infinite value, else clamped to 0..1.
    static double storedQuality(const QVariant &stored);
    // The integer typed in a field, read in the field's locale: sign, digits of any script, a
    // fraction (cut toward zero) and an exponent; none for anything else or beyond 64 bits.
    static std::optional<qint64> typedInteger(const QLineEdit &field);
    // A length in inches with at most two decimals (half to even), English grouping.
    static QString inches(double length);
    // The encoding job: the raster resized and encoded in the format, a JPEG's picture decoded at
    // previewScale of its size (ImageExporter::jpegPreview). Catches everything: a cancellation
    // gives an empty result, any failure its message. Any thread.
    static Made make(const ExportRaster &raster, ExportFormat format, double quality, const PaletteColor &matte,
                     QSize size, const std::function<bool()> &cancelled, double previewScale = 1);
    // The part of an export of that size the preview shows at the zoom (none: fit) on a screen of
    // that device pixel ratio: device pixels per export pixel, at most 1.
    static double previewScale(QSize size, std::optional<double> zoom, double ratio);
    // The largest side of a decoded picture.
    static constexpr int maxPreviewSide = 8192;

protected:
    void changeEvent(QEvent *event) override;

private:
    void commitSize(const QLineEdit &field, int side);
    void install(Made made, ExportFormat format, double quality, const PaletteColor &matte, QSize size);
    // Decodes the installed JPEG again, in the background, when the preview now shows it finer
    // than its picture holds.
    void sharpen();
    void answer(bool exporting);

    ExportRaster m_raster;
    EditorSession &m_session;
    std::function<void(std::optional<Chosen>)> m_done;
    ExportFormat m_format;
    double m_quality;
    PaletteColor m_matte{1, 1, 1};
    QSize m_target;
    std::optional<Encoded> m_encoded;
    std::optional<QString> m_error;
    std::shared_ptr<std::atomic_bool> m_cancelled;
    double m_sharpening = 0; // the scale a running decode of the installed JPEG gives, else 0
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
    QTimer m_wait;

    JPEGPreview *m_preview = nullptr;
    QProgressBar *m_spinner = nullptr;
    QPushButton *m_fit = nullptr;
    QPushButton *m_zoomIn = nullptr;
    QPushButton *m_zoomOut = nullptr;
    QButtonGroup *m_formats = nullptr;
    QLineEdit *m_width = nullptr;
    QLineEdit *m_height = nullptr;
    QToolButton *m_scale = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_percent = nullptr;
    QLabel *m_page = nullptr;
    QAbstractButton *m_background = nullptr;
    QLabel *m_note = nullptr;
    QLabel *m_errorLabel = nullptr;
    QLabel *m_bytes = nullptr;
    QLabel *m_updating = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_export = nullptr;
    std::vector<QWidget *> m_qualityRow;
    std::vector<QWidget *> m_pageRow;
    std::vector<QWidget *> m_backgroundRow;
    std::array<QShortcut *, 4> m_zoomKeys{}; // fit, 100 %, zoom in, zoom out
};
