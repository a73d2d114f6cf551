/*
 * Drives a RawDevelopSheet inside a real dialog and checks its sliders, preview, failure text and
 * buttons. Each test builds a Sheet around a file and start settings, reaches the widgets by
 * object name and, where it matters, reads the answers that the callback collected. Previews
 * arrive asynchronously, so tests poll for the image, the spinner or the shared queue's count of
 * begun develops. That count runs on from test to test, so it is compared with a value taken
 * beforehand. initTestCase has to write the small DNG before the tests that open it.
 */
#include "io/widgets/RawDevelopSheet.h"

#include "io/ImageImportError.h"
#include "io/RawImporter.h"
#include "support/DngWriter.h"

#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Sets the current and the shot values alike, so a sheet opened with the result starts as shot,
// with Reset disabled. Exposure and boost keep their defaults.
RawDevelopSettings shotAt(float temperature, float tint)
{
    RawDevelopSettings settings;
    settings.temperature = settings.shotTemperature = temperature;
    settings.tint = settings.shotTint = tint;
    return settings;
}

// A sheet in a dialog as the content view shows it, with every answer it gave.
struct Sheet
{
    // The callback captures this, so a Sheet has to stay where it was built: after a move, answers
    // would still go to the old object.
    Sheet(const QString &path, RawDevelopSettings settings = shotAt(5000, 0))
        : dialog(new QDialog)
    {
        auto *layout = new QVBoxLayout(dialog.get());
        sheet = new RawDevelopSheet(RawDevelopRequest{path, settings},
                                    [this](std::optional<RawDevelopSettings> answer) { answers.push_back(answer); },
                                    dialog.get());
        layout->addWidget(sheet);
        dialog->show();
    }

    // Looks through all descendants of the sheet for an object name. A missing widget ends the run
    // with its name in the message, so callers use the pointer without a null check.
    template <typename T>
    T *child(const QString &name) const
    {
        T *found = sheet->findChild<T *>(name);
        if (!found)
            qFatal("no child %s", qPrintable(name));
        return found;
    }
    QSlider *slider(const char *name) const { return child<QSlider>(QLatin1String(name)); }
    // Relies on the naming rule that a slider's label is called after it with "Value" added:
    // "rawTint" is shown by "rawTintValue".
    QString value(const char *name) const { return child<QLabel>(QLatin1String(name) + QStringLiteral("Value"))->text(); }
    RawDevelopSheet::Preview *preview() const { return child<RawDevelopSheet::Preview>(QStringLiteral("rawPreview")); }

    // Owns the dialog and, through Qt's parent and child tree, the sheet in it.
    std::unique_ptr<QDialog> dialog;
    RawDevelopSheet *sheet = nullptr;
    // In the order given; nullopt is what Cancel answers.
    std::vector<std::optional<RawDevelopSettings>> answers;
};

// Counts the distinct images the preview shows when it paints.
struct PaintedImages : QObject
{
    // Must be built before the first preview arrives, or that image goes uncounted.
    explicit PaintedImages(RawDevelopSheet::Preview *preview) : preview(preview) { preview->installEventFilter(this); }
    // Sees the paint event before the widget does and returns false, so the preview still paints.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !preview->image.isNull())
            keys.insert(preview->image.cacheKey());
        return false;
    }
    RawDevelopSheet::Preview *preview;
    // cacheKey identifies an image's contents, so painting the same image again adds nothing to
    // the set.
    QSet<qint64> keys;
};

} // namespace

// Qt Test calls initTestCase once before the tests, and a _data function before the test it feeds,
// which then runs once for each row. The directory is shared by all tests, so every file written
// to it needs its own name.
class tst_RawDevelopSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void layoutAndStart();
    void slidersShowTheirValues();
    void previewWaitsForTheSliderToRest();
    void staleResultDropped();
    void answers();
    void importingState();
    void unreadableFileKeepsTheEmptyPreview();
    void failedPreviewSaysWhy_data();
    void failedPreviewSaysWhy();
    void failureClearsWithTheNextPreview();

private:
    QString writeDng(const QString &name, DngWriter::Spec spec);
    // Removes itself and the files in it when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_small;
};

// Gives up through qFatal, because QVERIFY returns without a value and so cannot be used in a
// function that returns one.
QString tst_RawDevelopSheet::writeDng(const QString &name, DngWriter::Spec spec)
{
    const QString path = m_dir.filePath(name);
    if (!DngWriter::save(spec, path))
        qFatal("could not write %s", qPrintable(path));
    return path;
}

void tst_RawDevelopSheet::initTestCase()
{
    QVERIFY(m_dir.isValid());
    DngWriter::Spec spec;
    spec.width = 64;
    spec.height = 48;
    spec.linearRaw = true;
    // Ignores its arguments, which makes a flat field: the tests that open this file care about
    // sizes and states, not about picture content.
    spec.sample = [](int, int, int) { return uint16_t(8000); };
    m_small = writeDng(QStringLiteral("shot.dng"), spec);
}

void tst_RawDevelopSheet::layoutAndStart()
{
    const Sheet sheet(m_small);
    QCOMPARE(sheet.child<QLabel>(QStringLiteral("rawTitle"))->text(), QStringLiteral("Develop “shot.dng”"));
    // The widget keeps this size whatever the image measures; the 64 × 48 image checked below is
    // not enlarged to fill it.
    QCOMPARE(sheet.preview()->size(), QSize(560, 340));
    // Sliders count in whole steps. Exposure steps are hundredths of an EV, so ±300 means ±3.00
    // EV, and boost steps are thousandths, so 1000 reads "1.00". Temperature and tint are shown as
    // they are.
    const struct
    {
        const char *name;
        int minimum, maximum;
        const char *text;
    } rows[] = {{"rawExposure", -300, 300, "0.00 EV"},
                {"rawTemperature", 2000, 12000, "5000 K"},
                {"rawTint", -150, 150, "0"},
                {"rawBoost", 0, 1000, "1.00"}};
    for (const auto &row : rows) {
        QCOMPARE(sheet.slider(row.name)->minimum(), row.minimum);
        QCOMPARE(sheet.slider(row.name)->maximum(), row.maximum);
        QCOMPARE(sheet.value(row.name), QLatin1String(row.text));
    }
    // Being the default button lets Return press it, which failedPreviewSaysWhy relies on.
    QVERIFY(sheet.child<QPushButton>(QStringLiteral("rawImport"))->isDefault());
    QVERIFY(!sheet.child<QPushButton>(QStringLiteral("rawReset"))->isEnabled()); // as shot
    QVERIFY(sheet.child<QWidget>(QStringLiteral("rawImporting"))->isHidden());
    // The first preview is developed at once and shown.
    QTRY_VERIFY_WITH_TIMEOUT(!sheet.preview()->image.isNull(), 10000);
    QCOMPARE(sheet.preview()->image.size(), QSize(64, 48));
    // Polled by itself, so the test does not depend on the spinner going in the same step as the
    // image comes.
    QTRY_VERIFY(sheet.child<QProgressBar>(QStringLiteral("rawSpinner"))->isHidden());
}

void tst_RawDevelopSheet::slidersShowTheirValues()
{
    const Sheet sheet(m_small, shotAt(6500, 3));
    auto *reset = sheet.child<QPushButton>(QStringLiteral("rawReset"));
    auto *wait = sheet.child<QTimer>(QStringLiteral("rawWait"));
    QCOMPARE(sheet.value("rawTemperature"), QStringLiteral("6500 K"));
    sheet.slider("rawExposure")->setValue(50);
    QCOMPARE(sheet.value("rawExposure"), QStringLiteral("0.50 EV"));
    // A moved slider does not develop at once but starts a single-shot wait of 60 ms.
    QVERIFY(wait->isActive());
    QCOMPARE(wait->interval(), 60);
    QVERIFY(wait->isSingleShot());
    QVERIFY(reset->isEnabled());
    sheet.slider("rawTemperature")->setValue(5400);
    QCOMPARE(sheet.value("rawTemperature"), QStringLiteral("5400 K"));
    sheet.slider("rawTint")->setValue(-12);
    QCOMPARE(sheet.value("rawTint"), QStringLiteral("-12"));
    sheet.slider("rawBoost")->setValue(750);
    QCOMPARE(sheet.value("rawBoost"), QStringLiteral("0.75"));
    // The way back from steps to settings: 50 / 100 gives 0.5 EV and 750 / 1000 gives a boost of
    // 0.75.
    const RawDevelopSettings moved = sheet.sheet->currentSettings();
    QCOMPARE(moved.exposure, 0.5f);
    QCOMPARE(moved.temperature, 5400.0f);
    QCOMPARE(moved.tint, -12.0f);
    QCOMPARE(moved.boost, 0.75f);

    // Reset goes back to the shot values this sheet was given, 6500 K and tint 3, not to general
    // defaults.
    reset->click();
    QVERIFY(sheet.sheet->currentSettings().isAsShot());
    QCOMPARE(sheet.slider("rawTemperature")->value(), 6500);
    QCOMPARE(sheet.value("rawTint"), QStringLiteral("3"));
    QVERIFY(!reset->isEnabled());
}

void tst_RawDevelopSheet::previewWaitsForTheSliderToRest()
{
    const Sheet sheet(m_small);
    const RawImporter::Queue &queue = RawImporter::Queue::shared();
    QTRY_VERIFY_WITH_TIMEOUT(!sheet.preview()->image.isNull(), 10000);
    // Taken once the first preview shows, so that one is already in the count.
    const qint64 before = queue.developsBegun();
    auto *wait = sheet.child<QTimer>(QStringLiteral("rawWait"));
    // A drag: one value after another, each restarting the wait.
    for (int value = 1; value <= 40; ++value) {
        sheet.slider("rawExposure")->setValue(value * 5);
        // Lets a timer that is due fire, so a wait that was not restarted by the next value would
        // show up as an early develop.
        QCoreApplication::processEvents();
        QVERIFY(wait->isActive());
    }
    QCOMPARE(queue.developsBegun(), before);
    QCOMPARE(sheet.value("rawExposure"), QStringLiteral("2.00 EV"));
    // Once it rests, exactly one preview, of the last value.
    QTRY_COMPARE_WITH_TIMEOUT(queue.developsBegun(), before + 1, 5000);
    // More than twice the 60 ms wait, enough for a surplus second preview to begin and be counted.
    QTest::qWait(150);
    QCOMPARE(queue.developsBegun(), before + 1);
}

void tst_RawDevelopSheet::staleResultDropped()
{
    // Large enough that a preview takes a while, so that settings can change while one runs.
    DngWriter::Spec spec;
    spec.width = 6000;
    spec.height = 4000;
    spec.whiteLevel = 4095;
    const QString big = writeDng(QStringLiteral("big.dng"), spec);
    const Sheet sheet(big, RawImporter::asShot(big).value());
    PaintedImages painted(sheet.preview());
    const RawImporter::Queue &queue = RawImporter::Queue::shared();
    QTRY_VERIFY_WITH_TIMEOUT(!sheet.preview()->image.isNull(), 20000);
    // The long side is brought down to 800, and 800 × 4000 / 6000 = 533.3 loses its fraction.
    QCOMPARE(sheet.preview()->image.size(), QSize(800, 533));
    const qint64 first = sheet.preview()->image.cacheKey();

    sheet.slider("rawExposure")->setValue(-300);
    // Read after the slider moved, but no events have run since, so the wait cannot have ended and
    // the new preview is not in the count yet.
    const qint64 before = queue.developsBegun();
    // The count goes up when a develop begins, not when it ends, which is what allows the next
    // change to fall in the middle of it.
    QTRY_COMPARE_WITH_TIMEOUT(queue.developsBegun(), before + 1, 5000); // that preview now runs
    sheet.slider("rawExposure")->setValue(300); // and goes stale
    QTRY_COMPARE_WITH_TIMEOUT(queue.developsBegun(), before + 2, 20000);
    // A new key alone would also fit the -3 EV image, hence the pixel and the count of painted
    // images below.
    QTRY_VERIFY_WITH_TIMEOUT(sheet.preview()->image.cacheKey() != first, 20000);
    QTRY_VERIFY(sheet.child<QProgressBar>(QStringLiteral("rawSpinner"))->isHidden());
    // What shows is the +3 EV preview; the -3 EV one never did.
    const QRgb shown = sheet.preview()->image.pixel(400, 260);
    // Three stops up multiply the light by 8 and three down divide it by 8, so a bright green
    // tells the two previews apart.
    QVERIFY2(qGreen(shown) > 200, qPrintable(QString::number(shown, 16)));
    // Gives the last image time to be painted and so to reach the filter.
    QTest::qWait(50);
    // The first preview and the +3 EV one; a painted -3 EV image would make it three.
    QCOMPARE(painted.keys.size(), 2);
    RawImporter::Queue::shared().release();
}

void tst_RawDevelopSheet::answers()
{
    Sheet sheet(m_small, shotAt(4800, -5));
    // Clicked without waiting for a preview: Import is open from the start and closes only on a
    // failure or while importing.
    sheet.child<QPushButton>(QStringLiteral("rawImport"))->click();
    QCOMPARE(sheet.answers.size(), size_t(1));
    QCOMPARE(sheet.answers.back(), std::optional<RawDevelopSettings>(shotAt(4800, -5)));
    sheet.slider("rawTint")->setValue(20);
    sheet.child<QPushButton>(QStringLiteral("rawImport"))->click();
    // An answer does not use the sheet up: it can be changed and answered again.
    QCOMPARE(sheet.answers.back()->tint, 20.0f);
    sheet.child<QPushButton>(QStringLiteral("rawCancel"))->click();
    QCOMPARE(sheet.answers.size(), size_t(3));
    QCOMPARE(sheet.answers.back(), std::nullopt);
    QVERIFY(sheet.dialog->isVisible()); // the sheet never closes itself
}

void tst_RawDevelopSheet::importingState()
{
    Sheet sheet(m_small);
    // Moves away from the shot values so that Reset is enabled beforehand; otherwise the checks on
    // it below would prove nothing.
    sheet.slider("rawExposure")->setValue(10);
    sheet.sheet->setImporting(true);
    const QList<QSlider *> sliders = sheet.sheet->findChildren<QSlider *>();
    // Without this count, an empty list would let the loops below pass unchecked.
    QCOMPARE(sliders.size(), 4);
    for (QSlider *slider : sliders)
        QVERIFY(!slider->isEnabled());
    for (const char *button : {"rawReset", "rawCancel", "rawImport"})
        QVERIFY2(!sheet.child<QPushButton>(QLatin1String(button))->isEnabled(), button);
    QVERIFY(sheet.child<QWidget>(QStringLiteral("rawImporting"))->isVisible());
    // No preview has been waited for here, so it is the importing state that hides the spinner.
    QVERIFY(sheet.child<QProgressBar>(QStringLiteral("rawSpinner"))->isHidden());

    // Neither Escape nor the close button ends the dialog now.
    QTest::keyClick(sheet.dialog.get(), Qt::Key_Escape);
    QVERIFY(sheet.dialog->isVisible());
    sheet.dialog->close();
    QVERIFY(sheet.dialog->isVisible());
    // The refused attempts to close must not count as a Cancel either.
    QVERIFY(sheet.answers.empty());

    sheet.sheet->setImporting(false);
    for (QSlider *slider : sliders)
        QVERIFY(slider->isEnabled());
    QVERIFY(sheet.child<QPushButton>(QStringLiteral("rawReset"))->isEnabled());
    QVERIFY(sheet.child<QWidget>(QStringLiteral("rawImporting"))->isHidden());
    // The same key that was refused above now ends the dialog, so the block is gone with the
    // state.
    QTest::keyClick(sheet.dialog.get(), Qt::Key_Escape);
    QVERIFY(!sheet.dialog->isVisible());
}

void tst_RawDevelopSheet::unreadableFileKeepsTheEmptyPreview()
{
    const QString path = m_dir.filePath(QStringLiteral("noise.nef"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3000, 'z'));
    file.close();
    // Has to be set up before the sheet exists. An expected message that never comes fails the
    // test, so both warnings are required, not just tolerated.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^cannot develop ")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^no RAW preview: ")));
    const Sheet sheet(path);
    const RawImporter::Queue &queue = RawImporter::Queue::shared();
    const qint64 before = queue.developsBegun();
    // Waiting for the develop to begin first keeps the spinner check from passing before any work
    // was done.
    QTRY_VERIFY_WITH_TIMEOUT(queue.developsBegun() > before, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(sheet.child<QProgressBar>(QStringLiteral("rawSpinner"))->isHidden(), 5000);
    QVERIFY(sheet.preview()->image.isNull());
    QVERIFY(sheet.child<QPushButton>(QStringLiteral("rawCancel"))->isEnabled());
    const QLabel *failure = sheet.child<QLabel>(QStringLiteral("rawFailure"));
    QVERIFY(failure->isVisible());
    QCOMPARE(failure->text(), QString::fromUtf8(ImageImportError(ImageImportError::Unreadable).what()));
}

void tst_RawDevelopSheet::failedPreviewSaysWhy_data()
{
    // Each row holds a whole file and the error kind it must lead to, as an int that the test
    // casts back.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kind");
    // The header reads, the data is missing: the sheet opens and says so under the preview.
    DngWriter::Spec cut;
    cut.width = 64;
    cut.height = 48;
    // Only 4 of the 48 rows are written.
    cut.dataRows = 4;
    QTest::newRow("data missing") << DngWriter::write(cut) << int(ImageImportError::Unreadable);
    DngWriter::Spec four;
    four.width = 32;
    four.height = 24;
    four.fourColours = true;
    QTest::newRow("four-colour sensor") << DngWriter::write(four) << int(ImageImportError::RawLayout);
    DngWriter::Spec zero;
    zero.width = 32;
    zero.height = 24;
    zero.zeroDenominatorEntry = 4;
    QTest::newRow("colour matrix over 0") << DngWriter::write(zero) << int(ImageImportError::ColourData);
}

void tst_RawDevelopSheet::failedPreviewSaysWhy()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    // Named after the row, such as "data missing.dng", so the rows do not overwrite each other's
    // files.
    const QString path = m_dir.filePath(QStringLiteral("%1.dng").arg(QTest::currentDataTag()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^cannot develop ")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^no RAW preview: ")));
    const Sheet sheet(path);
    const QLabel *failure = sheet.child<QLabel>(QStringLiteral("rawFailure"));
    QTRY_VERIFY_WITH_TIMEOUT(failure->isVisible(), 10000);
    QCOMPARE(failure->text(), QString::fromUtf8(ImageImportError(ImageImportError::Kind(kind)).what()));
    QVERIFY(sheet.preview()->image.isNull());
    // Import would only be refused again: it waits, disabled, while the refusal shows; Cancel
    // still ends the sheet.
    QVERIFY(!sheet.child<QPushButton>(QStringLiteral("rawImport"))->isEnabled());
    QVERIFY(sheet.child<QPushButton>(QStringLiteral("rawCancel"))->isEnabled());
    // Would press the default button, Import, if that were enabled; no answer may come of it.
    QTest::keyClick(sheet.dialog.get(), Qt::Key_Return);
    QVERIFY(sheet.answers.empty());
}

void tst_RawDevelopSheet::failureClearsWithTheNextPreview()
{
    // A white the camera cannot make says so under the last good preview, which stays; the
    // next preview that develops takes the words away.
    Sheet sheet(m_small);
    const QLabel *failure = sheet.child<QLabel>(QStringLiteral("rawFailure"));
    QTRY_VERIFY_WITH_TIMEOUT(!sheet.preview()->image.isNull(), 10000);
    QVERIFY(failure->isHidden());
    const qint64 shown = sheet.preview()->image.cacheKey();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^cannot develop ")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^no RAW preview: ")));
    // Both sliders move without events in between, so they share one wait and lead to one failing
    // preview at 2000 K and tint 150, each an end of its range.
    sheet.slider("rawTemperature")->setValue(2000);
    sheet.slider("rawTint")->setValue(150);
    QTRY_VERIFY_WITH_TIMEOUT(failure->isVisible(), 10000);
    QCOMPARE(failure->text(), QString::fromUtf8(ImageImportError(ImageImportError::WhiteBalance).what()));
    // The same key means the failure left the earlier image untouched.
    QCOMPARE(sheet.preview()->image.cacheKey(), shown);
    QPushButton *import = sheet.child<QPushButton>(QStringLiteral("rawImport"));
    QVERIFY(!import->isEnabled());
    // Leaving the importing state keeps Import waiting for a preview that develops.
    sheet.sheet->setImporting(true);
    sheet.sheet->setImporting(false);
    QVERIFY(!import->isEnabled());
    sheet.child<QPushButton>(QStringLiteral("rawReset"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(failure->isHidden(), 10000);
    // Reset returns to the settings of the first preview, yet the image is a new one: it is
    // developed again, not brought back.
    QVERIFY(sheet.preview()->image.cacheKey() != shown);
    QVERIFY(import->isEnabled());
}

// The test class is declared in this .cpp, so its moc output has to be included here for Q_OBJECT
// to link.
QTEST_MAIN(tst_RawDevelopSheet)
#include "tst_RawDevelopSheet.moc"
