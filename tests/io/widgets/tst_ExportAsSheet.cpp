/*
 * Drives the export sheet through its widgets and checks the bytes, sizes, labels and stored
 * settings that come out. A small wrapper owns an editor session, the sheet and a list of the
 * answers it gave, so a test can set fields by object name, wait for the encoding to finish and
 * then press Export or Cancel. Encoding runs while the event loop turns: a test has to settle
 * before it reads encoded data, while target size, labels and button states are checked right
 * after the change. Static helpers for scaling, number reading and formatting are tested from data
 * tables without a sheet.
 */
#include "io/widgets/ExportAsSheet.h"

#include "app/ByteCounts.h"
#include "io/ImageExporter.h"
#include "io/widgets/JPEGPreview.h"
#include "session/EditorSession.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Whether a format button looks chosen: its face, a little inside its left edge, in the
// highlight colour (within the shading of the style's gradient).
bool looksChosen(QAbstractButton *button)
{
    const QImage face = button->grab().toImage();
    // The sample point is a fraction of the grabbed image, so it stays inside the left edge at
    // other device pixel ratios too. A face 60 pixels wide is read at x = 60 / 10 + 2 = 8, halfway
    // down.
    const QColor seen = face.pixelColor(face.width() / 10 + 2, face.height() / 2);
    const QColor highlight = button->parentWidget()->palette().color(QPalette::Highlight);
    return std::abs(seen.red() - highlight.red()) <= 40 && std::abs(seen.green() - highlight.green()) <= 40
           && std::abs(seen.blue() - highlight.blue()) <= 40;
}

// One opaque colour throughout, so a pixel of the shown picture can be compared with it exactly,
// wherever it is sampled and however much it is enlarged.
ExportRaster raster(int width, int height, double resolution = 72)
{
    return ExportRaster{TestSupport::solidImage(width, height, 40, 120, 200, 255), resolution};
}

// A sheet over a raster, shown, with the answers it gave.
struct Sheet
{
    // The callback writes into this object, so a Sheet has to stay where it was built. An empty
    // optional in the list stands for Cancel, a filled one for Export.
    explicit Sheet(ExportRaster flat, ExportFormat format = ExportFormat::PNG)
        : sheet(std::move(flat), session, format, [this](std::optional<ExportAsSheet::Chosen> chosen) {
            answers.push_back(std::move(chosen));
        }, nullptr)
    {
        sheet.show();
    }

    // The lookup needs both the object name and the type to match; otherwise findChild gives null,
    // and callers use the result directly.
    template <typename T>
    T *child(const char *name)
    {
        return sheet.findChild<T *>(QString::fromLatin1(name));
    }
    // Waits until the sheet is current or failed.
    bool settle()
    {
        // Runs the event loop until the updating label is hidden, and returns false after 20
        // seconds. It counts on the label showing as soon as a setting changes: if that came
        // later, this would return at once with the previous encoding. A failed encoding also ends
        // the wait with true.
        return QTest::qWaitFor([this] { return !child<QLabel>("exportUpdating")->isVisible(); }, 20000);
    }
    // Setting the text alone does not finish an edit in Qt. The Return key does, and so commits
    // the value the way a user would.
    void type(const char *field, const QString &text)
    {
        QLineEdit *edit = child<QLineEdit>(field);
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // The order of these members matters: the sheet takes the session and fills the answers
    // through its callback, so both must be built before it and destroyed after it.
    EditorSession session;
    std::vector<std::optional<ExportAsSheet::Chosen>> answers;
    ExportAsSheet sheet;
};

} // namespace

// Qt Test runs the private slots in order and feeds each row of a _data slot to the slot of the
// same name without the suffix.
class tst_ExportAsSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and each data row, so a quality stored by one export cannot become the
    // starting quality of the next sheet.
    void init() { QSettings().clear(); }

    void opensUpdatingThenCurrent();
    void rowsFollowTheFormat_data();
    void rowsFollowTheFormat();
    void typedSize_data();
    void typedSize();
    void scaledSizeStaysWithinTheLimits_data();
    void scaledSizeStaysWithinTheLimits();
    void typedInteger_data();
    void typedInteger();
    void inches_data();
    void inches();
    void storedQuality_data();
    void storedQuality();
    void qualityIsStoredOnlyOnJPEGExport();
    void pageLabel_data();
    void pageLabel();
    void backToInstalledSettingsIsCurrentAtOnce();
    void failedEncodingShowsTheMessage();
    void encodesWhatTheExporterEncodes();
    void jpegPictureFollowsTheZoom();
    void backgroundSwatchPicksTheMatte();
};

// The first checks run before the event loop has turned, so they see the sheet while its first
// encoding is still pending.
void tst_ExportAsSheet::opensUpdatingThenCurrent()
{
    Sheet s(raster(100, 50));
    QVERIFY(s.child<QLabel>("exportUpdating")->isVisible());
    QVERIFY(s.child<QProgressBar>("exportSpinner")->isVisible());
    QVERIFY(!s.child<QPushButton>("exportExport")->isEnabled());
    QVERIFY(s.settle());
    QVERIFY(s.sheet.encoded());
    QVERIFY(s.child<QPushButton>("exportExport")->isEnabled());
    QVERIFY(!s.child<QProgressBar>("exportSpinner")->isVisible());
    QCOMPARE(s.child<QLabel>("exportBytes")->text(), ByteCounts::file(s.sheet.encoded()->bytes.size()));
    QCOMPARE(s.sheet.encoded()->image.size(), QSize(100, 50));
    QCOMPARE(s.child<JPEGPreview>("exportPreview")->size(), QSize(560, 330));
    // The picture fills the view's width (fit at 5.6), centred, over a dark surround.
    const QImage shot = s.child<JPEGPreview>("exportPreview")->grab().toImage();
    QCOMPARE(QColor(shot.pixel(280, 165)), QColor(40, 120, 200));
    QCOMPARE(QColor(shot.pixel(2, 165)), QColor(40, 120, 200));
    // At 5.6 the picture is 560 x 280 in a view 330 high, which leaves 25 rows of surround above
    // it. Row 10 lies there, and its grey is 0.12 * 255 = 30.6, rounded to 31.
    QCOMPARE(QColor(shot.pixel(280, 10)).red(), qRound(0.12 * 255));

    s.child<QPushButton>("exportExport")->click();
    QCOMPARE(s.answers.size(), size_t(1));
    QVERIFY(s.answers[0]);
    QCOMPARE(s.answers[0]->bytes, s.sheet.encoded()->bytes);
    QCOMPARE(s.answers[0]->format, ExportFormat::PNG);
    QVERIFY(s.answers[0]->bytes.startsWith("\x89PNG"));

    // The sheet only reports and does not close itself, so a Cancel after an Export still adds a
    // second, empty answer.
    s.child<QPushButton>("exportCancel")->click();
    QCOMPARE(s.answers.size(), size_t(2));
    QVERIFY(!s.answers[1]);
}

// The three flags say whether the quality slider, the page label and the background swatch are
// visible. PNG keeps transparency and needs no background, while JPEG and PDF flatten onto one.
// The magic bytes prove that the data really is in the chosen format.
void tst_ExportAsSheet::rowsFollowTheFormat_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<bool>("quality");
    QTest::addColumn<bool>("page");
    QTest::addColumn<bool>("background");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("PNG") << ExportFormat::PNG << false << false << false << QStringLiteral("Transparency kept · sRGB")
                         << QByteArray("\x89PNG");
    QTest::newRow("JPEG") << ExportFormat::JPEG << true << false << true << QStringLiteral("sRGB")
                          << QByteArray("\xff\xd8");
    QTest::newRow("PDF") << ExportFormat::PDF << false << true << true << QStringLiteral("sRGB")
                         << QByteArray("%PDF-1.4");
}

void tst_ExportAsSheet::rowsFollowTheFormat()
{
    QFETCH(ExportFormat, format);
    QFETCH(bool, quality);
    QFETCH(bool, page);
    QFETCH(bool, background);
    QFETCH(QString, note);
    QFETCH(QByteArray, magic);
    // Opened on another format, then switched by its button.
    Sheet s(raster(30, 20), format == ExportFormat::PNG ? ExportFormat::PDF : ExportFormat::PNG);
    // Format buttons are named by a prefix and the format's raw value, such as exportFormatPNG.
    // The temporary string lives until the end of the statement, long enough for the lookup.
    s.child<QAbstractButton>(qPrintable(QStringLiteral("exportFormat") + rawValue(format)))->click();
    QCOMPARE(s.sheet.format(), format);
    // The chosen format's button, and only it, shows as chosen.
    for (const ExportFormat each : allExportFormats) {
        QAbstractButton *button = s.child<QAbstractButton>(qPrintable(QStringLiteral("exportFormat") + rawValue(each)));
        QVERIFY2(looksChosen(button) == (each == format), qPrintable(rawValue(each)));
    }
    // isVisible() is true only when the parents are shown as well, so these checks depend on the
    // wrapper having shown the sheet.
    QCOMPARE(s.child<QSlider>("exportQuality")->isVisible(), quality);
    QCOMPARE(s.child<QLabel>("exportPage")->isVisible(), page);
    QCOMPARE(s.child<QWidget>("exportBackground")->isVisible(), background);
    QCOMPARE(s.child<QLabel>("exportNote")->text(), note);
    QVERIFY(s.settle());
    QCOMPARE(s.sheet.encoded()->format, format);
    QVERIFY(s.sheet.encoded()->bytes.startsWith(magic));
}

// One typed side sets the scale for both, and text that gives no integer leaves the size as it
// was.
void tst_ExportAsSheet::typedSize_data()
{
    QTest::addColumn<QSize>("raster");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QSize>("expected");
    // The scale is 333 / 1000 = 0.333, and 500 * 0.333 = 166.5 rounds up to 167.
    QTest::newRow("333 wide") << QSize(1000, 500) << "exportWidth" << "333" << QSize(333, 167);
    QTest::newRow("height leads") << QSize(1000, 500) << "exportHeight" << "100" << QSize(200, 100);
    QTest::newRow("letters") << QSize(1000, 500) << "exportWidth" << "abc" << QSize(1000, 500);
    QTest::newRow("empty") << QSize(1000, 500) << "exportWidth" << "" << QSize(1000, 500);
    QTest::newRow("comma") << QSize(1000, 500) << "exportWidth" << "1,5" << QSize(1000, 500);
    QTest::newRow("1e30") << QSize(1000, 500) << "exportWidth" << "1e30" << QSize(1000, 500);
    // Zero and negative numbers are read as numbers, then held at the smallest scale of 1 %, which
    // makes 1000 x 500 into 10 x 5.
    QTest::newRow("zero") << QSize(1000, 500) << "exportWidth" << "0" << QSize(10, 5);
    QTest::newRow("negative") << QSize(1000, 500) << "exportWidth" << "-5" << QSize(10, 5);
    QTest::newRow("2e3") << QSize(1000, 500) << "exportWidth" << "2e3" << QSize(2000, 1000);
    // 20000 x 13333 would pass 200 megapixels, so the scale drops to the square root of
    // 200,000,000 / 24,000,000, about 2.8868. That gives 17320.5 x 11547.0, and the width is cut
    // to 17320 because 17321 x 11547 is 200,005,587 pixels.
    QTest::newRow("past the area") << QSize(6000, 4000) << "exportWidth" << "20000" << QSize(17320, 11547);
    // The area limit bites before the side limit here: 14142 squared is 199,996,164, and 14143
    // squared is already over 200,000,000.
    QTest::newRow("1 x 1") << QSize(1, 1) << "exportWidth" << "20000" << QSize(14142, 14142);
}

void tst_ExportAsSheet::typedSize()
{
    QFETCH(QSize, raster);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QSize, expected);
    // A raster of the size without its pixels' cost: the sheet never scales before the wait.
    Sheet s(ExportRaster{QImage(raster, QImage::Format_RGBA8888_Premultiplied), 72});
    s.type(qPrintable(field), typed);
    QCOMPARE(s.sheet.targetSize(), expected);
    // Both fields are rewritten with the accepted size, also after refused text, and in plain
    // digits without grouping.
    QCOMPARE(s.child<QLineEdit>("exportWidth")->text(), QString::number(expected.width()));
    QCOMPARE(s.child<QLineEdit>("exportHeight")->text(), QString::number(expected.height()));
    QVERIFY(!s.sheet.error());
    s.child<QPushButton>("exportCancel")->click(); // nothing to encode
}

void tst_ExportAsSheet::scaledSizeStaysWithinTheLimits_data()
{
    QTest::addColumn<QSize>("raster");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("200 % of 1 x 1") << QSize(1, 1) << 2.0 << QSize(2, 2);
    // The long side is already at the limit of 30000, so doubling changes nothing, although the
    // area is tiny.
    QTest::newRow("side limit") << QSize(30000, 1) << 2.0 << QSize(30000, 1);
    // A scale that is not a number counts as 100 %.
    QTest::newRow("not finite") << QSize(400, 300) << std::numeric_limits<double>::quiet_NaN() << QSize(400, 300);
    // A scale of 0 is raised to 1 %, and 50 * 0.01 = 0.5 still has to give a side of one pixel,
    // never zero.
    QTest::newRow("1 %") << QSize(50, 50) << 0.0 << QSize(1, 1);
}

void tst_ExportAsSheet::scaledSizeStaysWithinTheLimits()
{
    QFETCH(QSize, raster);
    QFETCH(double, scale);
    QFETCH(QSize, expected);
    QCOMPARE(ExportAsSheet::scaledSize(raster, scale), expected);
    // Every side count from 1 to 199 at the largest scale stays within 200 megapixels.
    for (int w = 1; w < 200; w += 7) {
        for (int h = 1; h < 200; h += 3) {
            const QSize size = ExportAsSheet::scaledSize(QSize(w, h), 1e9);
            // The product is widened first, because the sides are checked only on the next line
            // and a size beyond their limit could overflow an int.
            QVERIFY2(qint64(size.width()) * size.height() <= 200'000'000, qPrintable(QStringLiteral("%1 x %2").arg(w).arg(h)));
            QVERIFY(size.width() <= 30000 && size.height() <= 30000);
        }
    }
}

// Numbers are read as decimals with an optional exponent and then cut toward zero. Text that is
// not wholly a number, or whose value does not fit in 64 bits, gives no value.
void tst_ExportAsSheet::typedInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value"); // -1: none
    QTest::newRow("plain") << "42" << qint64(42);
    QTest::newRow("spaces") << "  42 " << qint64(42);
    QTest::newRow("plus") << "+7" << qint64(7);
    QTest::newRow("fraction cut") << "12.9" << qint64(12);
    QTest::newRow("half") << "0.5" << qint64(0);
    QTest::newRow("exponent") << "1e3" << qint64(1000);
    // 1500e-3 is 1.5, and the fraction is cut to leave 1.
    QTest::newRow("negative exponent") << "1500e-3" << qint64(1);
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("\u0661\u0662") << qint64(12);
    // These digits lie outside the basic plane, so each takes two QChars in the string. A reader
    // that looks at single QChars would miss them.
    QTest::newRow("mathematical digits") << QString::fromUcs4(U"\U0001D7D1\U0001D7D0") << qint64(32);
    QTest::newRow("letters") << "abc" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
    QTest::newRow("comma") << "1,5" << qint64(-1);
    QTest::newRow("lone exponent") << "e3" << qint64(-1);
    QTest::newRow("dangling exponent") << "3e" << qint64(-1);
    QTest::newRow("too long") << "1e30" << qint64(-1);
    // This row and the next sit on either side of the qint64 limit: the largest value is read
    // exactly, which a detour through double could not do, and one more is refused.
    QTest::newRow("largest") << "9223372036854775807" << std::numeric_limits<qint64>::max();
    QTest::newRow("past largest") << "9223372036854775808" << qint64(-1);
}

void tst_ExportAsSheet::typedInteger()
{
    QFETCH(QString, text);
    QFETCH(qint64, value);
    QLineEdit field;
    // The locale is fixed so that the point and the comma mean the same on every machine. The
    // comma groups digits in this locale, yet 1,5 is still refused.
    field.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    field.setText(text);
    const std::optional<qint64> read = ExportAsSheet::typedInteger(field);
    if (value < 0)
        QVERIFY2(!read, qPrintable(QString::number(read.value_or(0))));
    else
        QCOMPARE(read, std::optional<qint64>(value));
}

// Lengths are shown with at most two decimals, ties going to the even digit, without trailing
// zeros and with grouped thousands.
void tst_ExportAsSheet::inches_data()
{
    QTest::addColumn<double>("length");
    QTest::addColumn<QString>("text");
    QTest::newRow("8.5") << 8.5 << "8.5";
    QTest::newRow("11") << 11.0 << "11";
    // 0.125 is exact in binary and so a true tie: it goes to the even 0.12, where rounding half up
    // would give 0.13.
    QTest::newRow("0.125 to even") << 0.125 << "0.12";
    QTest::newRow("0.135 to even") << 0.135 << "0.14";
    QTest::newRow("above half") << 0.1251 << "0.13";
    QTest::newRow("grouping") << 1234.5 << "1,234.5";
}

void tst_ExportAsSheet::inches()
{
    QFETCH(double, length);
    QFETCH(QString, text);
    QCOMPARE(ExportAsSheet::inches(length), text);
}

// What is missing or not a number falls back to 0.85, and a number outside 0 to 1 is clamped to
// the nearer end.
void tst_ExportAsSheet::storedQuality_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<double>("quality");
    QTest::newRow("missing") << QVariant() << 0.85;
    QTest::newRow("letters") << QVariant(QStringLiteral("abc")) << 0.85;
    QTest::newRow("NaN") << QVariant(std::nan("")) << 0.85;
    // This text can convert to a double successfully, so the check for NaN has to come after the
    // conversion.
    QTest::newRow("NaN text") << QVariant(QStringLiteral("nan")) << 0.85;
    // Taken as a fraction that is too large and clamped to 1.0, not as 7 %.
    QTest::newRow("7") << QVariant(7) << 1.0;
    QTest::newRow("negative") << QVariant(-0.5) << 0.0;
    QTest::newRow("0.6") << QVariant(0.6) << 0.6;
}

void tst_ExportAsSheet::storedQuality()
{
    QFETCH(QVariant, stored);
    QFETCH(double, quality);
    QCOMPARE(ExportAsSheet::storedQuality(stored), quality);
}

// Three sheets run in turn: a cancelled JPEG, a PNG export and a JPEG export, of which only the
// last may store the quality. Each sits in its own scope, so it is destroyed before the settings
// are read.
void tst_ExportAsSheet::qualityIsStoredOnlyOnJPEGExport()
{
    {
        Sheet s(raster(20, 10), ExportFormat::JPEG);
        s.child<QSlider>("exportQuality")->setValue(60);
        s.child<QPushButton>("exportCancel")->click();
    }
    QVERIFY(!QSettings().contains(ExportAsSheet::qualityKey));
    {
        Sheet s(raster(20, 10), ExportFormat::JPEG);
        s.child<QSlider>("exportQuality")->setValue(60);
        // The quality was changed while JPEG was chosen, but the file handed over is a PNG, so the
        // change must not be stored.
        s.child<QAbstractButton>("exportFormatPNG")->click();
        QVERIFY(s.settle());
        s.child<QPushButton>("exportExport")->click();
        QCOMPARE(s.answers.size(), size_t(1));
    }
    QVERIFY(!QSettings().contains(ExportAsSheet::qualityKey));
    {
        Sheet s(raster(20, 10), ExportFormat::JPEG);
        // Still the default, which shows that the two sheets before left nothing behind.
        QCOMPARE(s.sheet.quality(), 0.85);
        s.child<QSlider>("exportQuality")->setValue(60);
        QVERIFY(s.settle());
        s.child<QPushButton>("exportExport")->click();
        QCOMPARE(s.answers.size(), size_t(1));
        QCOMPARE(s.answers[0]->format, ExportFormat::JPEG);
    }
    QCOMPARE(QSettings().value(ExportAsSheet::qualityKey).toDouble(), 0.6);
    // A new sheet starts from the stored value, and its slider shows the fraction 0.6 as 60.
    Sheet again(raster(20, 10), ExportFormat::JPEG);
    QCOMPARE(again.sheet.quality(), 0.6);
    QCOMPARE(again.child<QSlider>("exportQuality")->value(), 60);
    again.child<QPushButton>("exportCancel")->click();
}

// Pixels divided by the resolution give inches: 612 / 72 = 8.5 and 3000 / 300 = 10. A resolution
// of 0 counts as 72, so 144 pixels make 2 inches.
void tst_ExportAsSheet::pageLabel_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("resolution");
    QTest::addColumn<QString>("text");
    QTest::newRow("letter") << QSize(612, 792) << 72.0 << QString::fromUtf8("8.5 × 11 in at 72 DPI");
    QTest::newRow("no resolution") << QSize(144, 72) << 0.0 << QString::fromUtf8("2 × 1 in at 72 DPI");
    QTest::newRow("300 dpi") << QSize(3000, 1500) << 300.0 << QString::fromUtf8("10 × 5 in at 300 DPI");
}

void tst_ExportAsSheet::pageLabel()
{
    QFETCH(QSize, size);
    QFETCH(double, resolution);
    QFETCH(QString, text);
    Sheet s(ExportRaster{QImage(size, QImage::Format_RGBA8888_Premultiplied), resolution}, ExportFormat::PDF);
    // Read without settling, since the label follows from size and resolution and does not wait
    // for the encoding.
    QCOMPARE(s.child<QLabel>("exportPage")->text(), text);
    s.child<QPushButton>("exportCancel")->click();
}

void tst_ExportAsSheet::backToInstalledSettingsIsCurrentAtOnce()
{
    Sheet s(raster(40, 30), ExportFormat::JPEG);
    QSlider *slider = s.child<QSlider>("exportQuality");
    // Sets the starting point explicitly, so the test does not hang on the default quality.
    slider->setValue(85);
    QVERIFY(s.settle());
    const QByteArray bytes = s.sheet.encoded()->bytes;
    slider->setValue(86);
    QVERIFY(!s.child<QPushButton>("exportExport")->isEnabled());
    // No event loop runs between the two changes, so Export can be enabled again only because the
    // sheet recognises the settings of the encoding it already holds.
    slider->setValue(85);
    QVERIFY(s.child<QPushButton>("exportExport")->isEnabled());
    QCOMPARE(s.child<QLabel>("exportBytes")->text(), ByteCounts::file(bytes.size()));
}

void tst_ExportAsSheet::failedEncodingShowsTheMessage()
{
    // A null raster cannot be composed: the encoder's failure shows in the sheet.
    Sheet s(ExportRaster{QImage(), 72}, ExportFormat::JPEG);
    // Failure ends the wait too, so the outcome has to be read from the error label and not from
    // the result of settle().
    QVERIFY(s.settle());
    QLabel *error = s.child<QLabel>("exportError");
    QVERIFY(error->isVisible());
    QVERIFY(!error->text().isEmpty());
    QVERIFY(!s.child<QPushButton>("exportExport")->isEnabled());
    QVERIFY(!s.child<QProgressBar>("exportSpinner")->isVisible());
}

void tst_ExportAsSheet::encodesWhatTheExporterEncodes()
{
    const ExportRaster flat = raster(612, 792);
    Sheet s(flat, ExportFormat::JPEG);
    QVERIFY(s.settle());
    // The defaults of a fresh sheet: quality 0.85, as the settings were cleared, and a white
    // matte. The byte comparison needs an encoder that gives the same bytes for the same input.
    JPEGOptions options;
    options.quality = 0.85;
    options.matte = PaletteColor{1, 1, 1};
    QCOMPARE(s.sheet.encoded()->bytes, ImageExporter::jpeg(flat, options, {}).bytes);

    s.child<QAbstractButton>("exportFormatPDF")->click();
    QVERIFY(s.settle());
    QCOMPARE(s.sheet.encoded()->bytes, ImageExporter::pdfData(flat, QColor(Qt::white)));
    // PDF boxes are measured in points of 1/72 inch, so at 72 DPI one pixel is one point.
    QVERIFY(s.sheet.encoded()->bytes.contains("/MediaBox [0 0 612.0000 792.0000]"));
    QCOMPARE(s.child<QLabel>("exportPage")->text(), QString::fromUtf8("8.5 × 11 in at 72 DPI"));

    // Half the size: the bytes of the resized raster.
    s.type("exportWidth", QStringLiteral("306"));
    // 306 / 612 = 0.5, so the height becomes 396. The target size changes at once, the bytes only
    // after the sheet has settled.
    QCOMPARE(s.sheet.targetSize(), QSize(306, 396));
    QVERIFY(s.settle());
    QCOMPARE(s.sheet.encoded()->bytes, ImageExporter::pdfData(ImageExporter::resized(flat, 306, 396), QColor(Qt::white)));
}

void tst_ExportAsSheet::jpegPictureFollowsTheZoom()
{
    // Fitted, a large JPEG's picture is decoded only as finely as the view shows it; at 100 % the
    // same bytes are decoded whole, and Export still hands over those bytes.
    Sheet s(raster(2400, 1600), ExportFormat::JPEG);
    QVERIFY(s.settle());
    const double fit = ExportAsSheet::previewScale(QSize(2400, 1600), std::nullopt, s.sheet.devicePixelRatioF());
    // At a device pixel ratio of 1 the fit is 330 / 1600 = 0.20625, so the picture needs at least
    // 495 pixels of width; at ratio 2 it is 0.4125, or 990. Both leave room for a decoding smaller
    // than 2400.
    QVERIFY(fit < 0.5);
    const QByteArray bytes = s.sheet.encoded()->bytes;
    const QImage fitted = s.sheet.encoded()->image;
    QVERIFY2(fitted.width() < 2400 && fitted.width() >= std::ceil(2400 * fit), qPrintable(QString::number(fitted.width())));
    QCOMPARE(fitted, ImageExporter::jpegPreview(bytes, fit));

    s.child<JPEGPreview>("exportPreview")->setZoom(1.0);
    // Waits for the picture's size instead of calling settle(), which watches only the updating
    // label.
    QVERIFY(QTest::qWaitFor([&] { return s.sheet.encoded()->image.size() == QSize(2400, 1600); }, 20000));
    QCOMPARE(s.sheet.encoded()->bytes.constData(), bytes.constData());
    QCOMPARE(s.sheet.encoded()->image, ImageExporter::jpegPreview(bytes, 1.0));
    QVERIFY(s.sheet.isFresh());
}

void tst_ExportAsSheet::backgroundSwatchPicksTheMatte()
{
    Sheet s(raster(4, 4), ExportFormat::JPEG);
    QTest::mouseClick(s.child<QAbstractButton>("exportBackground"), Qt::LeftButton);
    // Has to hold before the picker is read below; a failed QVERIFY leaves the test here.
    QVERIFY(s.session.pickingForDialog());
    QCOMPARE(s.session.colorPicker->target.dialogTitle, QStringLiteral("Export Background"));
    QCOMPARE(s.session.colorPicker->initial, (PaletteColor{1, 1, 1}));
    // The colour being picked is the matte at once, and encodes again.
    s.session.setColorPickerHSB(PickerHSB(PaletteColor{1, 0, 0}));
    QCOMPARE(s.sheet.matte(), (PaletteColor{1, 0, 0}));
    QVERIFY(s.child<QLabel>("exportUpdating")->isVisible());
    // Cancel closes the picker, keeping its colour, then answers.
    s.session.setColorPickerHSB(PickerHSB(PaletteColor{0, 0, 1}));
    s.child<QPushButton>("exportCancel")->click();
    QVERIFY(!s.session.colorPicker);
    QCOMPARE(s.sheet.matte(), (PaletteColor{0, 0, 1}));
    QCOMPARE(s.answers.size(), size_t(1));
    QVERIFY(!s.answers.back());
}

// Supplies main() with a QApplication. The moc file is included after it because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(tst_ExportAsSheet)
#include "tst_ExportAsSheet.moc"
