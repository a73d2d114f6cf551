#include "io/widgets/ExportAsSheet.h"
#include "widgets/SheetLabel.h"

#include "raster/Logging.h"
#include "raster/CancellationError.h"
#include "io/ExportError.h"
#include "io/ImageExporter.h"
#include "io/widgets/JPEGPreview.h"
#include "session/EditorSession.h"
#include "commands/ShortcutSettings.h"
#include "panels/LayerIcons.h"
#include "tools/widgets/DialogColorSwatch.h"
#include "tools/widgets/PickerField.h"
#include "app/ByteCounts.h"
#include "widgets/NativeShortcut.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

namespace {

constexpr qint64 maxExportPixels = 200'000'000;
constexpr int maxExportSide = 30'000;

int rounded(double value)
{
    return int(std::lround(value)); // halves away from zero
}

QColor colorOf(const PaletteColor &color)
{
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), 1.0f);
}

// The code points of a text, so that digits and signs beyond the basic plane compare whole.
QList<uint> points(const QString &text)
{
    return text.toUcs4();
}

bool matchesAt(const QList<uint> &text, qsizetype at, const QList<uint> &wanted)
{
    if (wanted.isEmpty() || at + wanted.size() > text.size())
        return false;
    return std::equal(wanted.begin(), wanted.end(), text.begin() + at);
}

// The value of a decimal digit of any script, or -1.
int digitValue(uint point)
{
    if (point >= '0' && point <= '9')
        return int(point - '0');
    if (QChar::category(char32_t(point)) == QChar::Number_DecimalDigit)
        return QChar::digitValue(char32_t(point));
    return -1;
}

// A format button shows whether it is the chosen one: filled with the highlight colour when it
// is, in the sheet's own button colours when it is not.
void showChosen(QAbstractButton &button, bool chosen)
{
    const QPalette sheet = button.parentWidget() ? button.parentWidget()->palette() : QPalette();
    QPalette palette = sheet;
    if (chosen) {
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::Button, sheet.color(group, QPalette::Highlight));
            palette.setColor(group, QPalette::ButtonText, sheet.color(group, QPalette::HighlightedText));
        }
    }
    button.setPalette(palette);
}

} // namespace

ExportAsSheet::ExportAsSheet(ExportRaster raster, EditorSession &session, ExportFormat format,
                             std::function<void(std::optional<Chosen>)> done, QWidget *parent)
    : QWidget(parent)
    , m_raster(std::move(raster))
    , m_session(session)
    , m_done(std::move(done))
    , m_format(format)
    , m_quality(storedQuality(QSettings().value(qualityKey)))
    , m_target(m_raster.image.size())
    , m_wait(this)
{
    m_wait.setObjectName(QStringLiteral("exportWait"));
    m_wait.setSingleShot(true);
    m_wait.setInterval(waitMs);
    m_wait.setTimerType(Qt::PreciseTimer);
    connect(&m_wait, &QTimer::timeout, this, &ExportAsSheet::encode);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    // The preview column.
    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->addWidget(sheetLabel(QStringLiteral("Export As"), 17, QFont::Bold, this, QPalette::WindowText));
    header->addStretch(1);
    m_fit = new QPushButton(QStringLiteral("Fit"), this);
    m_fit->setObjectName(QStringLiteral("exportFit"));
    m_zoomIn = new QPushButton(this);
    m_zoomIn->setObjectName(QStringLiteral("exportZoomIn"));
    m_zoomIn->setAccessibleName(QStringLiteral("Zoom in"));
    m_zoomOut = new QPushButton(this);
    m_zoomOut->setObjectName(QStringLiteral("exportZoomOut"));
    m_zoomOut->setAccessibleName(QStringLiteral("Zoom out"));
    for (QPushButton *button : {m_fit, m_zoomIn, m_zoomOut}) {
        button->setAutoDefault(false);
        header->addWidget(button);
    }
    column->addLayout(header);
    m_preview = new JPEGPreview(
        [this] {
            synchronize();
            sharpen();
        },
        this);
    m_preview->setObjectName(QStringLiteral("exportPreview"));
    m_spinner = new QProgressBar(m_preview);
    m_spinner->setObjectName(QStringLiteral("exportSpinner"));
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setGeometry(264, 149, 32, 32);
    column->addWidget(m_preview);
    layout->addLayout(column);

    // The settings grid.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);

    grid->addWidget(new QLabel(QStringLiteral("Format"), this), 0, 0);
    auto *formatRow = new QHBoxLayout;
    formatRow->setSpacing(0);
    m_formats = new QButtonGroup(this);
    m_formats->setExclusive(true);
    for (const ExportFormat each : allExportFormats) {
        auto *button = new QToolButton(this);
        button->setText(rawValue(each));
        button->setCheckable(true);
        button->setObjectName(QStringLiteral("exportFormat") + rawValue(each));
        m_formats->addButton(button, int(each));
        connect(button, &QAbstractButton::toggled, button, [button](bool chosen) { showChosen(*button, chosen); });
        button->setChecked(each == m_format);
        showChosen(*button, each == m_format);
        formatRow->addWidget(button);
    }
    formatRow->addStretch(1);
    grid->addLayout(formatRow, 0, 1);

    grid->addWidget(new QLabel(QStringLiteral("Size"), this), 1, 0);
    auto *sizeRow = new QHBoxLayout;
    sizeRow->setSpacing(6);
    // Up and Down do nothing in the size fields.
    m_width = new PickerField([this] { commitSize(*m_width, m_raster.image.width()); }, [](int) {}, this);
    m_width->setObjectName(QStringLiteral("exportWidth"));
    m_width->setToolTip(QStringLiteral("Width in pixels; the height follows, keeping the proportions"));
    m_height = new PickerField([this] { commitSize(*m_height, m_raster.image.height()); }, [](int) {}, this);
    m_height->setObjectName(QStringLiteral("exportHeight"));
    m_height->setToolTip(QStringLiteral("Height in pixels; the width follows, keeping the proportions"));
    for (QLineEdit *field : {m_width, m_height}) {
        field->setFixedWidth(64);
        field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    sizeRow->addWidget(m_width);
    sizeRow->addWidget(sheetLabel(QStringLiteral("×"), 13, QFont::Normal, this, QPalette::PlaceholderText));
    sizeRow->addWidget(m_height);
    sizeRow->addWidget(sheetLabel(QStringLiteral("px"), 13, QFont::Normal, this, QPalette::PlaceholderText));
    m_scale = new QToolButton(this);
    m_scale->setObjectName(QStringLiteral("exportScale"));
    m_scale->setToolTip(QStringLiteral("Scale the export: the document stays as it is"));
    m_scale->setPopupMode(QToolButton::InstantPopup);
    auto *scales = new QMenu(m_scale);
    for (const int percent : {25, 50, 75, 100, 200}) {
        QAction *item = scales->addAction(QStringLiteral("%1%").arg(percent));
        connect(item, &QAction::triggered, this, [this, percent] {
            setScale(percent / 100.0);
            showSize();
            synchronize();
        });
    }
    m_scale->setMenu(scales);
    sizeRow->addWidget(m_scale);
    sizeRow->addStretch(1);
    grid->addLayout(sizeRow, 1, 1);

    auto *qualityLabel = new QLabel(QStringLiteral("Quality"), this);
    grid->addWidget(qualityLabel, 2, 0);
    auto *qualityBox = new QWidget(this);
    auto *qualityRow = new QHBoxLayout(qualityBox);
    qualityRow->setContentsMargins(0, 0, 0, 0);
    m_slider = new QSlider(Qt::Horizontal, qualityBox);
    m_slider->setObjectName(QStringLiteral("exportQuality"));
    m_slider->setRange(0, 100);
    m_slider->setFixedWidth(300);
    m_slider->setValue(rounded(m_quality * 100));
    qualityLabel->setBuddy(m_slider);
    m_percent = sheetLabel(QString(), 13, QFont::Normal, qualityBox, QPalette::WindowText);
    m_percent->setObjectName(QStringLiteral("exportPercent"));
    m_percent->setFixedWidth(45);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    qualityRow->addWidget(m_slider);
    qualityRow->addWidget(m_percent);
    qualityRow->addStretch(1);
    grid->addWidget(qualityBox, 2, 1);
    m_qualityRow = {qualityLabel, qualityBox};

    auto *pageLabel = new QLabel(QStringLiteral("Page"), this);
    grid->addWidget(pageLabel, 3, 0);
    m_page = sheetLabel(QString(), 13, QFont::Normal, this, QPalette::PlaceholderText);
    m_page->setObjectName(QStringLiteral("exportPage"));
    grid->addWidget(m_page, 3, 1);
    m_pageRow = {pageLabel, m_page};

    auto *backgroundLabel = new QLabel(QStringLiteral("Background"), this);
    grid->addWidget(backgroundLabel, 4, 0);
    auto *swatch = new DialogColorSwatch(
        QStringLiteral("Export Background"), [this] { return m_matte; },
        [this](const PaletteColor &matte) { setMatte(matte); }, m_session, this);
    swatch->setObjectName(QStringLiteral("exportBackground"));
    swatch->setToolTip(QStringLiteral("Color that fills transparent areas"));
    m_background = swatch;
    grid->addWidget(swatch, 4, 1, Qt::AlignLeft);
    m_backgroundRow = {backgroundLabel, swatch};
    layout->addLayout(grid);

    // The footer.
    auto *footer = new QHBoxLayout;
    footer->setSpacing(12);
    m_note = sheetLabel(QString(), 13, QFont::Normal, this, QPalette::PlaceholderText);
    m_note->setObjectName(QStringLiteral("exportNote"));
    m_errorLabel = sheetLabel(QString(), 13, QFont::Normal, this, QPalette::BrightText);
    m_errorLabel->setObjectName(QStringLiteral("exportError"));
    m_bytes = sheetLabel(QString(), 13, QFont::Normal, this, QPalette::WindowText);
    m_bytes->setObjectName(QStringLiteral("exportBytes"));
    m_updating = sheetLabel(QStringLiteral("Updating…"), 13, QFont::Normal, this, QPalette::PlaceholderText);
    m_updating->setObjectName(QStringLiteral("exportUpdating"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("exportCancel"));
    m_cancel->setAutoDefault(false);
    m_export = new QPushButton(QStringLiteral("Export…"), this);
    m_export->setObjectName(QStringLiteral("exportExport"));
    m_export->setDefault(true);
    footer->addWidget(m_note);
    footer->addStretch(1);
    footer->addWidget(m_errorLabel);
    footer->addWidget(m_bytes);
    footer->addWidget(m_updating);
    footer->addWidget(m_cancel);
    footer->addWidget(m_export);
    layout->addLayout(footer);

    NativeShortcut::bind(*this, m_export, m_cancel);

    connect(m_fit, &QPushButton::clicked, this, [this] { m_preview->setZoom(std::nullopt); });
    connect(m_zoomIn, &QPushButton::clicked, this, [this] { zoomBy(1); });
    connect(m_zoomOut, &QPushButton::clicked, this, [this] { zoomBy(-1); });
    connect(m_formats, &QButtonGroup::idClicked, this, [this](int id) { setFormat(ExportFormat(id)); });
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) { setQuality(value / 100.0); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { answer(false); });
    connect(m_export, &QPushButton::clicked, this, [this] { answer(true); });

    showSize();
    bindZoomKeys();
    connect(&ShortcutSettings::shared(), &ShortcutSettings::changed, this, &ExportAsSheet::bindZoomKeys);
    request();
}

ExportAsSheet::~ExportAsSheet()
{
    // A size field being typed into commits before the sheet goes.
    releaseFocus(*this);
    m_wait.stop();
    if (m_cancelled)
        m_cancelled->store(true);
    DialogColorSwatch::closePicker(m_session);
}

double ExportAsSheet::storedQuality(const QVariant &stored)
{
    if (!stored.isValid())
        return 0.85;
    bool ok = false;
    const double value = stored.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return 0.85;
    return std::clamp(value, 0.0, 1.0);
}

QSize ExportAsSheet::scaledSize(QSize raster, double scale)
{
    const double w = std::max(1, raster.width());
    const double h = std::max(1, raster.height());
    const double limit = std::min(std::sqrt(double(maxExportPixels) / (w * h)), maxExportSide / std::max(w, h));
    double s = std::isfinite(scale) ? std::max(scale, 0.01) : 1.0;
    s = std::min(s, limit);
    const int width = std::max(1, rounded(w * s));
    const int height = std::max(1, rounded(h * s));
    if (qint64(width) * height <= maxExportPixels)
        return {width, height};
    // Rounding both sides up can pass the area limit; rounding down cannot.
    return {std::max(1, int(std::floor(w * s))), std::max(1, int(std::floor(h * s)))};
}

std::optional<qint64> ExportAsSheet::typedInteger(const QLineEdit &field)
{
    const QLocale locale = field.locale();
    const QList<uint> text = points(field.text().trimmed());
    qsizetype at = 0;

    bool negative = false;
    if (matchesAt(text, at, {uint('-')})) {
        negative = true;
        at += 1;
    } else if (const QList<uint> sign = points(locale.negativeSign()); matchesAt(text, at, sign)) {
        negative = true;
        at += sign.size();
    } else if (matchesAt(text, at, {uint('+')})) {
        at += 1;
    } else if (const QList<uint> sign = points(locale.positiveSign()); matchesAt(text, at, sign)) {
        at += sign.size();
    }

    std::vector<int> digits;
    const auto readDigits = [&](std::vector<int> &into) {
        while (at < text.size()) {
            const int value = digitValue(text[at]);
            if (value < 0)
                break;
            into.push_back(value);
            ++at;
        }
    };
    readDigits(digits);
    const qsizetype integerDigits = qsizetype(digits.size());
    if (const QList<uint> point = points(locale.decimalPoint()); matchesAt(text, at, point)) {
        at += point.size();
        readDigits(digits);
    }
    if (digits.empty())
        return std::nullopt;

    qint64 exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        const qsizetype start = at;
        ++at;
        bool negativeExponent = false;
        if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
            negativeExponent = text[at] == '-';
            ++at;
        }
        std::vector<int> exponentDigits;
        readDigits(exponentDigits);
        if (exponentDigits.empty()) {
            at = start; // not an exponent: the text is then not consumed
        } else {
            const auto first = std::find_if(exponentDigits.begin(), exponentDigits.end(), [](int d) { return d != 0; });
            if (std::distance(first, exponentDigits.end()) >= 7) {
                exponent = 1'000'000;
            } else {
                for (auto d = first; d != exponentDigits.end(); ++d)
                    exponent = exponent * 10 + *d;
            }
            if (negativeExponent)
                exponent = -exponent;
        }
    }
    if (at != text.size())
        return std::nullopt;

    // The decimal point stands after n digits.
    qint64 n = integerDigits + exponent;
    auto first = digits.begin();
    while (first != digits.end() && *first == 0) {
        ++first;
        --n;
    }
    if (first == digits.end() || n < 1)
        return qint64(0);
    if (n > 19)
        return std::nullopt;
    quint64 magnitude = 0;
    for (qint64 i = 0; i < n; ++i) {
        const auto digit = first + i;
        magnitude = magnitude * 10 + quint64(digit < digits.end() ? *digit : 0);
    }
    constexpr quint64 largest = quint64(std::numeric_limits<qint64>::max());
    if (negative) {
        if (magnitude > largest + 1)
            return std::nullopt;
        return magnitude == largest + 1 ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    }
    if (magnitude > largest)
        return std::nullopt;
    return qint64(magnitude);
}

QString ExportAsSheet::inches(double length)
{
    char buffer[512];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, length, std::chars_format::fixed);
    if (written.ec != std::errc())
        return QString();
    const std::string shortest(buffer, written.ptr);
    const auto dot = shortest.find('.');
    const std::string whole = shortest.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? std::string() : shortest.substr(dot + 1);
    const bool negative = !whole.empty() && whole.front() == '-';
    qint64 hundredths = 0;
    for (const char c : whole) {
        if (c >= '0' && c <= '9')
            hundredths = hundredths * 10 + (c - '0');
    }
    hundredths = hundredths * 100 + (fraction.size() > 0 ? fraction[0] - '0' : 0) * 10 +
                 (fraction.size() > 1 ? fraction[1] - '0' : 0);
    if (fraction.size() > 2) {
        const std::string rest = fraction.substr(2);
        const std::string half = "5" + std::string(rest.size() - 1, '0');
        const int order = rest.compare(half);
        if (order > 0 || (order == 0 && hundredths % 2 == 1))
            ++hundredths;
    }
    QString shown = QLocale(QLocale::English, QLocale::UnitedStates)
                        .toString((negative ? -1.0 : 1.0) * double(hundredths) / 100.0, 'f', 2);
    while (shown.endsWith(QLatin1Char('0')))
        shown.chop(1);
    if (shown.endsWith(QLatin1Char('.')))
        shown.chop(1);
    return shown;
}

double ExportAsSheet::previewScale(QSize size, std::optional<double> zoom, double ratio)
{
    const double shown = zoom ? *zoom
                              : JPEGPreview::fitZoom(size.width(), size.height(),
                                                     QSizeF(JPEGPreview::viewWidth, JPEGPreview::viewHeight), ratio);
    return shown > 0 && shown < 1 ? shown : 1.0;
}

ExportAsSheet::Made ExportAsSheet::make(const ExportRaster &raster, ExportFormat format, double quality,
                                        const PaletteColor &matte, QSize size,
                                        const std::function<bool()> &cancelled, double previewScale)
{
    Made made;
    try {
        if (cancelled && cancelled()) // superseded before it started: no scaling at all
            return made;
        const ExportRaster sized = ImageExporter::resized(raster, size.width(), size.height());
        if (cancelled && cancelled()) // superseded while scaling: the encoding would be thrown away
            return Made();
        const QColor colour = colorOf(matte);
        switch (format) {
        case ExportFormat::PNG:
            made.bytes = ImageExporter::pngData(sized, cancelled); // a superseded encode stops between bands
            made.image = sized.image;
            break;
        case ExportFormat::JPEG: {
            JPEGOptions options;
            options.quality = quality;
            options.matte = matte;
            EncodedJPEG jpeg = ImageExporter::jpeg(sized, options, cancelled, previewScale);
            made.bytes = std::move(jpeg.bytes);
            made.image = std::move(jpeg.image);
            break;
        }
        case ExportFormat::PDF:
            made.bytes = ImageExporter::pdfData(sized, colour);
            made.image = ImageExporter::flattened(sized, colour);
            break;
        default:
            throw std::logic_error("unknown export format");
        }
    } catch (const CancellationError &) {
        return Made();
    } catch (const std::bad_alloc &) {
        made = Made();
        made.error = QString::fromUtf8(ExportError(ExportError::renderFailed).what());
    } catch (const std::exception &error) {
        made = Made();
        made.error = QString::fromUtf8(error.what());
    } catch (...) {
        made = Made();
        made.error = QString::fromUtf8(ExportError(ExportError::encodeFailed).what());
    }
    return made;
}

void ExportAsSheet::request()
{
    if (m_cancelled)
        m_cancelled->exchange(true);
    m_cancelled = std::make_shared<std::atomic_bool>(false);
    m_error.reset();
    m_wait.start();
    synchronize();
}

void ExportAsSheet::encode()
{
    const ExportFormat format = m_format;
    const double quality = m_quality;
    const PaletteColor matte = m_matte;
    const QSize size = m_target;
    // The picture is decoded only as finely as the preview shows it now; a zoom in decodes more.
    const double shown = previewScale(size, m_preview->zoom(), m_preview->devicePixelRatioF());
    const std::shared_ptr<std::atomic_bool> flag = m_cancelled;
    // The sheet's lifetime, seen from the job's end: expired once the sheet is destroyed.
    const std::weak_ptr<const bool> alive = m_alive;

    EditorSession::JobEnd end;
    end.name = "an export encoding";
    // A newer request, or a closed sheet, drops the result.
    end.isCurrent = [alive, flag] { return !alive.expired() && !flag->load(); };
    end.showFailure = [this, alive](const QString &message) {
        if (alive.expired())
            return;
        m_error = message;
        synchronize();
    };
    m_session.runJob(
        [raster = m_raster, format, quality, matte, size, flag, shown] {
            return make(raster, format, quality, matte, size, [flag] { return flag->load(); }, shown);
        },
        [this, alive, format, quality, matte, size](Made made) {
            if (!alive.expired())
                install(std::move(made), format, quality, matte, size);
        },
        std::move(end));
}

void ExportAsSheet::sharpen()
{
    if (!m_encoded || m_encoded->format != ExportFormat::JPEG || m_encoded->image.isNull())
        return;
    const QSize size = m_encoded->size;
    const double scale = previewScale(size, m_preview->zoom(), m_preview->devicePixelRatioF());
    // The pixels that scale asks for, within the largest picture a decode gives.
    const QSize largest = size.width() > maxPreviewSide || size.height() > maxPreviewSide
        ? size.scaled(maxPreviewSide, maxPreviewSide, Qt::KeepAspectRatio)
        : size;
    const int wide = std::min(largest.width(), int(std::ceil(size.width() * scale - 1e-9)));
    const int high = std::min(largest.height(), int(std::ceil(size.height() * scale - 1e-9)));
    const QImage &held = m_encoded->image;
    if ((held.width() >= wide && held.height() >= high) || m_sharpening >= scale)
        return;
    m_sharpening = scale;
    const QByteArray bytes = m_encoded->bytes;
    const std::weak_ptr<const bool> alive = m_alive;
    // Only the encoding it was decoded from takes the picture: the same bytes, still installed.
    const auto same = [this, alive, bytes] {
        return !alive.expired() && m_encoded && m_encoded->bytes.constData() == bytes.constData();
    };
    EditorSession::JobEnd end;
    end.name = "an export preview";
    end.isCurrent = same;
    end.showFailure = [](const QString &message) { qCWarning(lcIO) << "a sharper preview failed:" << message; };
    end.settle = [this, alive, scale] {
        if (!alive.expired() && m_sharpening == scale)
            m_sharpening = 0;
    };
    m_session.runJob([bytes, scale] { return ImageExporter::jpegPreview(bytes, scale); },
                     [this, same](QImage image) {
                         if (!same() || image.width() <= m_encoded->image.width())
                             return;
                         m_encoded->image = std::move(image);
                         synchronize();
                     },
                     std::move(end));
}

void ExportAsSheet::install(Made made, ExportFormat format, double quality, const PaletteColor &matte, QSize size)
{
    if (made.bytes) {
        m_encoded = Encoded{format, quality, matte, size, std::move(*made.bytes), std::move(made.image)};
        m_sharpening = 0;
    } else if (made.error) {
        m_error = made.error;
    }
    synchronize();
    sharpen(); // the zoom may have moved in while it was encoded
}

bool ExportAsSheet::isFresh() const
{
    return m_encoded && m_encoded->format == m_format && m_encoded->quality == m_quality &&
           m_encoded->matte == m_matte && m_encoded->size == m_target;
}

void ExportAsSheet::synchronize()
{
    if (!m_export)
        return; // still being built
    const bool fresh = isFresh();
    const bool current = fresh && !m_error;
    const bool updating = !fresh && !m_error;

    if (m_encoded)
        m_preview->setImage(m_encoded->image, m_encoded->size, updating);
    else
        m_preview->setImage(QImage(), QSize(-1, -1), updating);
    m_spinner->setVisible(updating);
    if (!m_width->hasFocus())
        m_width->setText(QString::number(m_target.width()));
    if (!m_height->hasFocus())
        m_height->setText(QString::number(m_target.height()));
    m_scale->setText(QStringLiteral("%1%").arg(
        rounded(double(m_target.width()) / std::max(1, m_raster.image.width()) * 100)));

    const auto show = [](const std::vector<QWidget *> &row, bool visible) {
        for (QWidget *widget : row)
            widget->setVisible(visible);
    };
    show(m_qualityRow, m_format == ExportFormat::JPEG);
    show(m_pageRow, m_format == ExportFormat::PDF);
    show(m_backgroundRow, m_format != ExportFormat::PNG);
    m_percent->setText(QStringLiteral("%1%").arg(rounded(m_quality * 100)));
    const double dpi = m_raster.resolution > 0 ? m_raster.resolution : 72.0;
    m_page->setText(QStringLiteral("%1 × %2 in at %3 DPI")
                        .arg(inches(m_target.width() / dpi), inches(m_target.height() / dpi))
                        .arg(rounded(dpi)));
    m_note->setText(m_format == ExportFormat::PNG ? QStringLiteral("Transparency kept · sRGB")
                                                  : QStringLiteral("sRGB"));
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
    m_bytes->setVisible(current);
    m_bytes->setText(current ? ByteCounts::file(m_encoded->bytes.size()) : QString());
    m_updating->setVisible(updating);
    m_export->setEnabled(current);

    // The zoom controls.
    const double zoom = shownZoom();
    const auto keyText = [this](int index) {
        return m_zoomKeys[size_t(index)] ? m_zoomKeys[size_t(index)]->key().toString(QKeySequence::NativeText)
                                         : QString();
    };
    const QString percent = QStringLiteral("%1%").arg(rounded(zoom * 100));
    m_fit->setEnabled(m_preview->zoom().has_value());
    m_fit->setToolTip(QStringLiteral("Show the whole image (%1)").arg(keyText(0)));
    m_zoomIn->setEnabled(JPEGPreview::step(zoom, 1).has_value());
    m_zoomIn->setToolTip(
        QStringLiteral("Zoom in (%1), now %2. At 100% each pixel of the export is one pixel of the screen")
            .arg(keyText(2), percent));
    m_zoomOut->setEnabled(JPEGPreview::step(zoom, -1).has_value());
    m_zoomOut->setToolTip(QStringLiteral("Zoom out (%1), now %2").arg(keyText(3), percent));
    const QColor iconColor = palette().color(QPalette::ButtonText);
    m_zoomIn->setIcon(LayerIcons::pixmap(LayerIcon::zoomIn, 16, iconColor, devicePixelRatioF()));
    m_zoomOut->setIcon(LayerIcons::pixmap(LayerIcon::zoomOut, 16, iconColor, devicePixelRatioF()));
}

void ExportAsSheet::setScale(double scale)
{
    const QSize size = scaledSize(m_raster.image.size(), scale);
    if (size == m_target)
        return;
    m_target = size;
    request();
}

void ExportAsSheet::showSize()
{
    m_width->setText(QString::number(m_target.width()));
    m_height->setText(QString::number(m_target.height()));
}

void ExportAsSheet::commitSize(const QLineEdit &field, int side)
{
    if (const std::optional<qint64> value = typedInteger(field))
        setScale(double(*value) / std::max(1, side));
    showSize();
    synchronize();
}

void ExportAsSheet::setMatte(const PaletteColor &matte)
{
    if (matte == m_matte)
        return;
    m_matte = matte;
    request();
}

void ExportAsSheet::setFormat(ExportFormat format)
{
    m_format = format;
    if (QAbstractButton *button = m_formats->button(int(format)); button && !button->isChecked())
        button->setChecked(true);
    request();
}

void ExportAsSheet::setQuality(double quality)
{
    m_quality = quality;
    request();
}

double ExportAsSheet::shownZoom() const
{
    if (const std::optional<double> zoom = m_preview->zoom())
        return *zoom;
    return JPEGPreview::fitZoom(m_target.width(), m_target.height(),
                                QSizeF(JPEGPreview::viewWidth, JPEGPreview::viewHeight), devicePixelRatioF());
}

void ExportAsSheet::zoomBy(int direction)
{
    if (const std::optional<double> level = JPEGPreview::step(shownZoom(), direction))
        m_preview->setZoom(*level);
}

void ExportAsSheet::bindZoomKeys()
{
    static const std::array<QKeySequence, 4> defaults{QKeySequence(Qt::CTRL | Qt::Key_0),
                                                      QKeySequence(Qt::CTRL | Qt::Key_1),
                                                      QKeySequence(Qt::CTRL | Qt::Key_Equal),
                                                      QKeySequence(Qt::CTRL | Qt::Key_Minus)};
    const std::array<std::function<void()>, 4> actions{
        [this] { m_preview->setZoom(std::nullopt); }, [this] { m_preview->setZoom(1.0); },
        [this] { zoomBy(1); }, [this] { zoomBy(-1); }};
    for (size_t i = 0; i < defaults.size(); ++i) {
        if (!m_zoomKeys[i]) {
            m_zoomKeys[i] = new QShortcut(this);
            connect(m_zoomKeys[i], &QShortcut::activated, this, actions[i]);
        }
        m_zoomKeys[i]->setKey(ShortcutSettings::shared().menu(defaults[i]));
    }
    synchronize();
}

void ExportAsSheet::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        synchronize();
}

void ExportAsSheet::answer(bool exporting)
{
    DialogColorSwatch::closePicker(m_session);
    std::optional<Chosen> chosen;
    if (exporting) {
        if (!isFresh() || m_error)
            return; // Export is enabled only while the bytes on show match the settings
        if (m_format == ExportFormat::JPEG)
            QSettings().setValue(qualityKey, m_quality);
        chosen = Chosen{m_encoded->bytes, m_encoded->format};
    }
    try {
        if (m_done)
            m_done(std::move(chosen));
    } catch (const std::exception &error) {
        qCWarning(lcIO) << "the Export As answer failed:" << error.what();
    } catch (...) {
        qCWarning(lcIO) << "the Export As answer failed";
    }
}
