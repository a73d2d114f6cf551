/*
 * Tests the colour range sheet on a session holding one plain image layer. The tests begin a
 * colour range in the session before building the sheet, since the sheet shows and edits that
 * state: the preview draws its mask, and the controls write fuzziness, sample mode and inversion
 * into it. Changes are made from both sides, by using the controls and by calling the session, to
 * see that each follows the other. Cancelling ends the range, after which session.colorRange is
 * empty.
 */
#include "tools/widgets/ColorRangeSheet.h"

#include "session/EditorSession.h"

#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QtTest>

namespace {

// Fills the whole canvas with one colour, so sampling it anywhere selects everything. The document
// stores a copy of the layer with the same id, which is why the local's id can make it active.
void open(EditorSession &session, int width, int height)
{
    CanvasDocument document(width, height);
    const QImage image = TestSupport::solidImage(width, height, 200, 30, 30, 255);
    ImageLayer layer(ImportedImage(image, QImage(), QStringLiteral("Layer")), QPointF(0, 0));
    document.layers.push_back(layer);
    session.document = document;
    session.history.reset();
    session.setActiveLayerID(layer.id);
}

// Ends the whole test program when a name isn't found, so callers can use the result at once
// without a null check. The plain QWidget default is enough for size and visibility.
template <typename T = QWidget>
T *named(QWidget *sheet, const char *name)
{
    T *found = sheet->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no widget %s", name);
    return found;
}

} // namespace

class tst_ColorRangeSheet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void previewSize_data();
    void previewSize();
    void previewShowsTheMask();
    void controlsDriveTheSession();
};

void tst_ColorRangeSheet::previewSize_data()
{
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QSize>("preview");
    // The preview keeps the canvas shape within 292 by 200. At 1000 by 500 the width decides, with
    // a scale of 0.292 and a height of 146; at 100 by 400 the height decides, halving both sides.
    QTest::newRow("wide") << QSize(1000, 500) << QSize(292, 146);
    QTest::newRow("tall") << QSize(100, 400) << QSize(50, 200);
}

void tst_ColorRangeSheet::previewSize()
{
    QFETCH(QSize, canvas);
    QFETCH(QSize, preview);
    EditorSession session;
    open(session, canvas.width(), canvas.height());
    session.beginColorRange();
    ColorRangeSheet sheet(session, nullptr);
    QCOMPARE(sheet.width(), 340);
    QCOMPARE(named(&sheet, "colorRangePreview")->size(), preview);
}

void tst_ColorRangeSheet::previewShowsTheMask()
{
    EditorSession session;
    open(session, 1000, 500);
    session.beginColorRange();
    ColorRangeSheet sheet(session, nullptr);
    QWidget *preview = named(&sheet, "colorRangePreview");
    QCOMPARE(named<QLabel>(&sheet, "colorRangeCaption")->text(),
             QStringLiteral("Click the image to pick the color to select."));
    QImage shown = preview->grab().toImage();
    // The preview is 292 by 146, so this is its centre, black while nothing is selected.
    QCOMPARE(qGray(shown.pixel(146, 73)), 0);
    QCOMPARE(qGray(shown.pixel(0, 73)), 51); // the faint frame: white at 20 % over black
    session.sampleColorRange(QPointF(500, 250), false, false);
    // The mask may be ready only after the event loop has run, so this waits for it before looking
    // at the caption and pixels.
    QTRY_VERIFY(!session.colorRange->preview.isNull());
    QCOMPARE(named<QLabel>(&sheet, "colorRangeCaption")->text(),
             QStringLiteral("Shift-click adds a color, Alt-click takes one away."));
    shown = preview->grab().toImage();
    QCOMPARE(qGray(shown.pixel(146, 73)), 255);
}

void tst_ColorRangeSheet::controlsDriveTheSession()
{
    EditorSession session;
    open(session, 40, 20);
    session.beginColorRange();
    ColorRangeSheet sheet(session, nullptr);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));

    auto *slider = named<QSlider>(&sheet, "fuzzinessSlider");
    auto *field = named<QLineEdit>(&sheet, "fuzzinessField");
    QCOMPARE(field->text(), QStringLiteral("40"));
    // Moving the slider has to reach both the session and the text field; the typed 55 below goes
    // the other way, to the slider.
    slider->setValue(70);
    QCOMPARE(session.colorRange->fuzziness, 70.0);
    QCOMPARE(field->text(), QStringLiteral("70"));

    // A typed number and Return; text that is no number leaves the fuzziness and shows it again.
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("55"));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(session.colorRange->fuzziness, 55.0);
    QCOMPARE(slider->value(), 55);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("1..2"));
    // Makes the sheet refresh while text is half typed, which must not overwrite it; only Return
    // rejects it and shows 55 again. The mode set here is also the one the held-mode checks below
    // fall back to.
    session.setHueSampleMode(HueSampleMode::add); // a change from elsewhere
    QCOMPARE(field->text(), QStringLiteral("1..2"));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(session.colorRange->fuzziness, 55.0);
    QCOMPARE(field->text(), QStringLiteral("55"));

    // The held mode checks its button without changing the sample mode.
    QVERIFY(named<QAbstractButton>(&sheet, "colorRangeAdd")->isChecked());
    // Holding a mode only covers the chosen one: ending it with nullopt brings Add back, while
    // clicking a button changes the sample mode itself.
    session.setColorRangeHeld(HueSampleMode::remove);
    QVERIFY(named<QAbstractButton>(&sheet, "colorRangeRemove")->isChecked());
    QVERIFY(!named<QAbstractButton>(&sheet, "colorRangeAdd")->isChecked());
    session.setColorRangeHeld(std::nullopt);
    QVERIFY(named<QAbstractButton>(&sheet, "colorRangeAdd")->isChecked());
    named<QAbstractButton>(&sheet, "colorRangeSample")->click();
    QCOMPARE(session.colorRange->sampleMode, HueSampleMode::sample);

    named<QCheckBox>(&sheet, "colorRangeInvert")->click();
    QVERIFY(session.colorRange->invert);
    // isHidden() reads the widget's own flag, so the result doesn't depend on whether its parents
    // are on screen.
    QVERIFY(named(&sheet, "colorRangeError")->isHidden());
    // Writing the field directly sends no signal, so synchronize() is called by hand to bring the
    // text up.
    session.colorRange->error = QStringLiteral("There isn’t enough memory to make that selection.");
    sheet.synchronize();
    QVERIFY(!named(&sheet, "colorRangeError")->isHidden());
    named<QAbstractButton>(&sheet, "colorRangeCancel")->click();
    QVERIFY(!session.colorRange);
}

QTEST_MAIN(tst_ColorRangeSheet)
#include "tst_ColorRangeSheet.moc"
