/*
 * Drives the image size sheet through its named child widgets and checks the texts, ranges and
 * answers it gives back. The fixture opens a sheet on a new document, types into it as a user
 * would, and collects in a list what the sheet's callback delivers. Those cases stop at the answer
 * and leave the document as it was. The last case starts from ProjectController instead and
 * follows one resize from the dialog to the document and its undo history. Every case builds its
 * own objects, so no state carries over between them.
 */
#include "project/widgets/ImageSizeSheet.h"
#include "project/widgets/ProjectController.h"

#include "document/CanvasDocument.h"
#include "session/EditorSession.h"
#include "widgets/NumericScrub.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// The callback captures this, so a fixture has to stay at the address where it was built. The
// destructor body deletes the sheet before the members go, so the session and the answer list
// outlive it.
struct ImageSizeSheetFixture
{
    EditorSession session;
    // One entry for each answer in the order given, where an empty optional stands for Cancel.
    std::vector<std::optional<ImageSizeOptions>> answers;
    ImageSizeSheet *sheet = nullptr;

    ImageSizeSheetFixture(int width, int height)
    {
        // The 72 is the resolution from which the expected print sizes start: 2000 pixels / 72 is
        // 27.778 inches.
        session.createDocument(width, height, true, 72, std::nullopt);
        sheet = new ImageSizeSheet(
            *session.document, [this](std::optional<ImageSizeOptions> answer) { answers.push_back(answer); }, nullptr);
        // Child widgets report isVisible() as true only when their parents are shown, and the
        // tests ask that of the sampling row.
        sheet->show();
    }
    ~ImageSizeSheetFixture() { delete sheet; }

    template<typename T>
    T *child(const char *name) const
    {
        // The lookup needs both the object name and the type to match. The helpers below use the
        // result without a null check, so a name passed here must exist in the sheet.
        return sheet->findChild<T *>(QString::fromLatin1(name));
    }
    QString text(const char *name) const { return child<QLineEdit>(name)->text(); }
    QString result() const { return child<QLabel>("imageResult")->text(); }
    bool canResize() const { return child<QPushButton>("imageResize")->isEnabled(); }
    void type(const char *field, const QString &value)
    {
        auto *edit = child<QLineEdit>(field);
        edit->setFocus();
        // With the old text selected, the first key replaces it. An empty value sends no keys and
        // would leave the old text standing.
        edit->selectAll();
        QTest::keyClicks(edit, value);
        // Return makes the line edit emit editingFinished, which commits the value; typing alone
        // does not.
        QTest::keyClick(edit, Qt::Key_Return);
    }
    void chooseUnit(const QString &unit)
    {
        auto *box = child<QComboBox>("imageUnits");
        const int index = box->findText(unit);
        box->setCurrentIndex(index);
        // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex,
        // so the signal is sent by hand to act as that choice.
        box->activated(index);
    }
    QStringList units() const
    {
        QStringList list;
        auto *box = child<QComboBox>("imageUnits");
        for (int i = 0; i < box->count(); ++i)
            list << box->itemText(i);
        return list;
    }
    // The side label's drag range.
    std::pair<double, double> range(const QString &label) const
    {
        // The side labels are found by their visible text, and the scrub is looked up as a child
        // object of the label.
        for (QLabel *candidate : sheet->findChildren<QLabel *>()) {
            if (candidate->text() == label) {
                const NumericScrub *scrub = candidate->findChild<NumericScrub *>();
                return {scrub->options.minimum, scrub->options.maximum};
            }
        }
        // A missing label gives the range 0 to 0, which matches none of the expected ranges, so
        // the comparison fails.
        return {};
    }
};

} // namespace

// Qt Test runs the private slots in the order declared. limits_data is not a test itself: it fills
// the table, and limits then runs once for each row.
class tst_ImageSizeSheet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void opensOnTheCurrentSize();
    void lockedWidthSetsTheHeight();
    void printUnits();
    void withoutResampling();
    void scrubRanges();
    void limits_data();
    void limits();
    void answers();
    void resizeIsOneImageSizeStep();
};

void tst_ImageSizeSheet::opensOnTheCurrentSize()
{
    ImageSizeSheetFixture f(1920, 1080);
    QVERIFY(!f.sheet->findChildren<QLabel *>().isEmpty());
    bool current = false;
    // This label is matched by its text, so every label in the sheet is tried.
    for (const QLabel *label : f.sheet->findChildren<QLabel *>())
        current = current || label->text() == QStringLiteral("Current: 1,920 × 1,080 pixels");
    QVERIFY(current);
    QCOMPARE(f.child<QComboBox>("imageUnits")->currentText(), QStringLiteral("Pixels"));
    QCOMPARE(f.text("imageWidth"), QStringLiteral("1920"));
    QCOMPARE(f.text("imageHeight"), QStringLiteral("1080"));
    QCOMPARE(f.text("imageResolution"), QStringLiteral("72"));
    QVERIFY(f.child<QCheckBox>("imageLocked")->isChecked());
    QVERIFY(f.child<QCheckBox>("imageResample")->isChecked());
    QVERIFY(f.child<QWidget>("imageSamplingRow")->isVisible());
    QCOMPARE(f.child<QComboBox>("imageSampling")->currentText(), QStringLiteral("High quality"));
    QCOMPARE(f.child<QLabel>("imageExplanation")->text(),
             QStringLiteral("Resizes layer pixels and applies existing transforms. Undo restores the originals."));
    QCOMPARE(f.result(), QStringLiteral("Result: 1,920 × 1,080 pixels"));
    QVERIFY(f.canResize());
}

void tst_ImageSizeSheet::lockedWidthSetsTheHeight()
{
    ImageSizeSheetFixture f(1920, 1080);
    // Half of 1920 is 960, so the locked height becomes half of 1080, which is 540.
    f.type("imageWidth", QStringLiteral("960"));
    QCOMPARE(f.text("imageHeight"), QStringLiteral("540"));
    f.child<QCheckBox>("imageLocked")->click();
    // With the lock off the height keeps 540; with it on, 500 would have given about 281.
    f.type("imageWidth", QStringLiteral("500"));
    QCOMPARE(f.text("imageHeight"), QStringLiteral("540"));

    // A side that follows the ratio shows whole pixels, the count Resize sends: 643 × 302 / 1000
    // is 194.186 pixels.
    ImageSizeSheetFixture odd(1000, 643);
    odd.type("imageWidth", QStringLiteral("302"));
    QCOMPARE(odd.text("imageHeight"), QStringLiteral("194"));
    QCOMPARE(odd.result(), QStringLiteral("Result: 302 × 194 pixels"));
    odd.chooseUnit(QStringLiteral("Percent"));
    // The width is 302 of 1000 pixels, so 30.2 percent. The height shows that same share, although
    // the rounded 194 of 643 is nearer 30.17.
    QCOMPARE(odd.text("imageHeight"), QStringLiteral("30.2"));
}

void tst_ImageSizeSheet::printUnits()
{
    ImageSizeSheetFixture f(2000, 1000);
    f.chooseUnit(QStringLiteral("Inches"));
    // 2000 / 72 is 27.778 and 1000 / 72 is 13.889; in centimeters these become 70.556 and 35.278
    // after multiplying by 2.54.
    QCOMPARE(f.text("imageWidth"), QStringLiteral("27.778"));
    QCOMPARE(f.text("imageHeight"), QStringLiteral("13.889"));
    f.chooseUnit(QStringLiteral("Centimeters"));
    QCOMPARE(f.text("imageWidth"), QStringLiteral("70.556"));
    QCOMPARE(f.text("imageHeight"), QStringLiteral("35.278"));
    f.chooseUnit(QStringLiteral("Inches"));
    // With a print unit selected the resolution keeps the print size and changes the pixels:
    // 27.778 inches × 144 gives 4,000.
    f.type("imageResolution", QStringLiteral("144"));
    QCOMPARE(f.text("imageWidth"), QStringLiteral("27.778"));
    QCOMPARE(f.result(), QStringLiteral("Result: 4,000 × 2,000 pixels"));

    ImageSizeSheetFixture pixels(2000, 1000);
    // With pixels selected the same change of resolution leaves the pixel count alone.
    pixels.type("imageResolution", QStringLiteral("144"));
    QCOMPARE(pixels.result(), QStringLiteral("Result: 2,000 × 1,000 pixels"));
}

void tst_ImageSizeSheet::withoutResampling()
{
    ImageSizeSheetFixture f(2000, 1000);
    // This typed width must be dropped once resampling goes off, because the pixel count can then
    // no longer change; the result below is back at 2,000 × 1,000.
    f.type("imageWidth", QStringLiteral("500"));
    f.child<QCheckBox>("imageResample")->click();
    // Pixels and Percent leave the list without resampling, and the selection moves from Pixels to
    // Inches.
    QCOMPARE(f.units(), (QStringList{QStringLiteral("Inches"), QStringLiteral("Centimeters")}));
    QCOMPARE(f.child<QComboBox>("imageUnits")->currentText(), QStringLiteral("Inches"));
    QVERIFY(f.child<QCheckBox>("imageLocked")->isChecked());
    QVERIFY(!f.child<QCheckBox>("imageLocked")->isEnabled());
    QVERIFY(!f.child<QWidget>("imageSamplingRow")->isVisible());
    QCOMPARE(f.child<QLabel>("imageExplanation")->text(),
             QStringLiteral("Only print dimensions and resolution change. Pixels stay unchanged."));
    QCOMPARE(f.result(), QStringLiteral("Result: 2,000 × 1,000 pixels"));
    // The 2000 pixels spread over 10 inches give 200 pixels per inch, and 1000 / 200 makes the
    // height 5 inches.
    f.type("imageWidth", QStringLiteral("10"));
    QCOMPARE(f.text("imageResolution"), QStringLiteral("200"));
    QCOMPARE(f.text("imageHeight"), QStringLiteral("5"));
    // Resampling again keeps the print size just set: 10 inches × 200 is still 2,000 pixels.
    f.child<QCheckBox>("imageResample")->click();
    QCOMPARE(f.child<QComboBox>("imageUnits")->currentText(), QStringLiteral("Inches"));
    QCOMPARE(f.result(), QStringLiteral("Result: 2,000 × 1,000 pixels"));
}

void tst_ImageSizeSheet::scrubRanges()
{
    ImageSizeSheetFixture f(2000, 1000);
    const auto [wLow, wHigh] = f.range(QStringLiteral("Width"));
    // The ratio is 2:1, so a width below 2 would push the locked height below 1 pixel.
    QCOMPARE(wLow, 2.0);
    // The two upper ends belong together in the 2:1 ratio: 14142.1 × 7071.1 is about 100 million
    // pixels. Both are rounded here, hence the tolerance.
    QVERIFY(std::abs(wHigh - 14142.1) < 0.1);
    const auto [hLow, hHigh] = f.range(QStringLiteral("Height"));
    QCOMPARE(hLow, 1.0);
    QVERIFY(std::abs(hHigh - 7071.1) < 0.1);
    f.child<QCheckBox>("imageLocked")->click();
    // Unlocked, neither side limits the other and both get the full range for one side.
    QCOMPARE(f.range(QStringLiteral("Width")), std::make_pair(1.0, 30000.0));
    QCOMPARE(f.range(QStringLiteral("Height")), std::make_pair(1.0, 30000.0));
}

void tst_ImageSizeSheet::limits_data()
{
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("resolution");
    QTest::addColumn<bool>("valid");
    // 20000 × 10001 is 200,020,000 pixels and just past 200 megapixels, while the next row lands
    // exactly on the limit and is still accepted.
    QTest::newRow("20000 x 10001") << "20000" << "10001" << "72" << false;
    QTest::newRow("20000 x 10000") << "20000" << "10000" << "72" << true;
    // At 300,010 pixels the area is small, so this row fails on the side limit alone.
    QTest::newRow("30001 wide") << "30001" << "10" << "72" << false;
    QTest::newRow("resolution 0.5") << "100" << "100" << "0.5" << false;
    QTest::newRow("resolution 9601") << "100" << "100" << "9601" << false;
}

void tst_ImageSizeSheet::limits()
{
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QString, resolution);
    QFETCH(bool, valid);
    ImageSizeSheetFixture f(2000, 1000);
    // The lock has to go first, or typing the height would change the width typed before it.
    f.child<QCheckBox>("imageLocked")->click();
    f.type("imageWidth", width);
    f.type("imageHeight", height);
    f.type("imageResolution", resolution);
    QCOMPARE(f.canResize(), valid);
    if (!valid)
        QCOMPARE(f.result(), QStringLiteral("Use 1–30,000 pixels per side, up to 200 megapixels, and 1–9,600 pixels/inch."));
}

void tst_ImageSizeSheet::answers()
{
    ImageSizeSheetFixture f(2000, 1000);
    f.child<QCheckBox>("imageLocked")->click();
    // Fractions of a pixel are rounded to the nearest whole one in the answer: 1500.5 becomes 1501
    // and 1500.4 becomes 1500.
    f.type("imageWidth", QStringLiteral("1500.5"));
    f.type("imageHeight", QStringLiteral("1500.4"));
    auto *sampling = f.child<QComboBox>("imageSampling");
    sampling->setCurrentIndex(0);
    sampling->activated(0);
    f.child<QPushButton>("imageResize")->click();
    // The sheet answers again after Resize, so this click adds a second, empty entry. Closing is
    // left to whoever owns the sheet.
    f.child<QPushButton>("imageCancel")->click();
    QCOMPARE(f.answers.size(), std::size_t(2));
    QCOMPARE(*f.answers[0], (ImageSizeOptions{1501, 1500, 72, LayerSampling::nearest}));
    QVERIFY(!f.answers[1]);
    QVERIFY(f.sheet->isVisible()); // the sheet never closes itself
}

void tst_ImageSizeSheet::resizeIsOneImageSizeStep()
{
    QWidget window;
    EditorSession session;
    ProjectController controller{session};
    session.createDocument(1000, 800, true, 72, std::nullopt);
    // Clears the step left by creating the document, so that the count of undo entries below
    // covers the resize alone.
    session.history.reset();
    controller.window = &window;
    window.show();
    int done = 0;
    controller.imageSize([&done] { ++done; });
    auto *dialog = window.findChild<QDialog *>();
    QVERIFY(dialog);
    auto *sheet = dialog->findChild<ImageSizeSheet *>();
    // The project stays busy for as long as the dialog is open, and is freed again by the time the
    // callback has run.
    QVERIFY(session.isProjectBusy);
    auto *width = sheet->findChild<QLineEdit *>(QStringLiteral("imageWidth"));
    width->setFocus();
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("500"));
    // Resize takes a typed side that was not committed yet, and a second answer changes nothing.
    sheet->findChild<QPushButton *>(QStringLiteral("imageResize"))->click();
    // The sheet must still exist here, so the first answer may not delete it on the spot.
    sheet->findChild<QPushButton *>(QStringLiteral("imageResize"))->click();
    QTRY_COMPARE(done, 1);
    QCOMPARE(session.document->width, 500);
    // The ratio was locked, so 800 × 500 / 1000 gives 400.
    QCOMPARE(session.document->height, 400);
    QVERIFY(!session.isProjectBusy);
    QCOMPARE(session.history.undoEntries().size(), std::size_t(1));
    QCOMPARE(session.history.undoEntries().front().title, QStringLiteral("Image Size"));
    session.undo();
    QCOMPARE(session.document->width, 1000);
}

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included here at
// the end.
QTEST_MAIN(tst_ImageSizeSheet)
#include "tst_ImageSizeSheet.moc"
