/*
 * Drives the Levels and Hue/Saturation sheets on a real EditorSession through their widgets, then
 * compares the session's edit state with what the sheet shows. Each sheet test opens a one-layer
 * document, begins the edit, and only then builds the sheet on it; the edit ends with a cancel or
 * a commit. The spectrum editor is tested without a session, on settings held in a local variable.
 */
#include "filters/widgets/HueSaturationSheet.h"
#include "filters/widgets/LevelsSheet.h"
#include "filters/widgets/SpectrumEditor.h"

#include "session/EditorSession.h"
#include "tools/widgets/PickerField.h"

#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QtTest>

namespace {

// Puts one solid layer in the session, resets the history and makes the layer active, so an edit
// begun next has a target. The layer is copied into the document, and its id is what ties the
// local one to it.
void open(EditorSession &session, int side)
{
    CanvasDocument document(side, side);
    const QImage image = TestSupport::solidImage(side, side, 200, 30, 30, 255);
    ImageLayer layer(ImportedImage(image, QImage(), QStringLiteral("Layer")), QPointF(0, 0));
    document.layers.push_back(layer);
    session.document = document;
    session.history.reset();
    session.setActiveLayerID(layer.id);
}

// Never returns null: a wrong object name ends the whole run with that name, so callers can use
// the result directly.
template <typename T = QWidget>
T *named(QWidget *sheet, const QString &name)
{
    T *found = sheet->findChild<T *>(name);
    if (!found)
        qFatal("no widget %s", qPrintable(name));
    return found;
}

// Types the text into the field and ends it with Return (or Tab: focus moves away).
void typeInto(QWidget &sheet, PickerField *field, const QString &text, bool tab)
{
    field->setFocus();
    // Selecting the old text first makes the typed keys replace it; otherwise they would be
    // inserted into it.
    field->selectAll();
    QTest::keyClicks(field, text);
    if (tab) {
        // Dropping the focus stands for the Tab key, so the result does not depend on which widget
        // comes next in the tab order.
        field->clearFocus();
        QApplication::processEvents();
    } else {
        QTest::keyClick(field, Qt::Key_Return);
    }
    Q_UNUSED(sheet);
}

} // namespace

class tst_AdjustmentSheets : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void levelsLayoutAndLoading();
    void levelsFieldsNormalise_data();
    void levelsFieldsNormalise();
    void levelsEyedropperNote();
    void hueSheetShowsRanges();
    void hueFieldsClamp_data();
    void hueFieldsClamp();
    void spectrumPressMovesNearestHandle();
};

void tst_AdjustmentSheets::levelsLayoutAndLoading()
{
    EditorSession session;
    open(session, 100);
    session.beginLevels();
    QVERIFY(session.levels);
    LevelsSheet sheet(session, nullptr);
    sheet.show();
    QCOMPARE(sheet.width(), 440);
    QList<QLabel *> loading;
    // The label is looked up by its text; the size check below makes sure that loading[0] exists
    // and is the only match.
    for (QLabel *label : sheet.findChildren<QLabel *>())
        if (label->text() == QStringLiteral("Loading histogram…"))
            loading << label;
    QCOMPARE(loading.size(), 1);
    // Before the count arrives: the loading label and disabled Auto buttons.
    if (!session.levels->histogramsCounted) {
        // The histograms may already be counted when the sheet appears, so the loading state is
        // checked only if it can still be seen.
        QVERIFY(loading[0]->isVisible());
        QVERIFY(!named<QAbstractButton>(&sheet, QStringLiteral("levelsAuto0"))->isEnabled());
    }
    // Waits with the event loop running until the count has arrived; the label and the Auto
    // buttons must then have switched over.
    QTRY_VERIFY(session.levels->histogramsCounted);
    QVERIFY(named<QAbstractButton>(&sheet, QStringLiteral("levelsAuto0"))->isEnabled());
    QVERIFY(!loading[0]->isVisible());
    session.cancelLevels();
}

void tst_AdjustmentSheets::levelsFieldsNormalise_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("black");
    QTest::addColumn<double>("white");
    QTest::addColumn<QString>("shown");
    QTest::newRow("white 300") << "levelsInputwhite" << "300" << 0.0 << 255.0 << "255";
    // Black ends at 254, one below white at 255, and the field shows the stored value, not the
    // typed one.
    QTest::newRow("black 254.6") << "levelsInputblack" << "254.6" << 254.0 << 255.0 << "254";
    // Text that is no number leaves white at 255, and the field goes back to showing that.
    QTest::newRow("not a number") << "levelsInputwhite" << "abc" << 0.0 << 255.0 << "255";
}

void tst_AdjustmentSheets::levelsFieldsNormalise()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(double, black);
    QFETCH(double, white);
    QFETCH(QString, shown);
    EditorSession session;
    open(session, 50);
    session.beginLevels();
    LevelsSheet sheet(session, nullptr);
    sheet.show();
    PickerField *input = named<PickerField>(&sheet, field);
    typeInto(sheet, input, text, false);
    QCOMPARE(session.levels->settings.current().black, black);
    QCOMPARE(session.levels->settings.current().white, white);
    QCOMPARE(input->text(), shown);
    session.cancelLevels();
}

void tst_AdjustmentSheets::levelsEyedropperNote()
{
    EditorSession session;
    open(session, 50);
    session.beginLevels();
    LevelsSheet sheet(session, nullptr);
    sheet.show();
    QLabel *note = named<QLabel>(&sheet, QStringLiteral("levelsSampleNote"));
    QVERIFY(!note->isVisible());
    named<QAbstractButton>(&sheet, QStringLiteral("levelsSampleBlack"))->click();
    QCOMPARE(session.levels->sampleMode, std::optional(LevelsSample::black));
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("Click the original layer to set black. Click the eyedropper again to stop."));
    // The same button switches sampling off again: the mode becomes empty and the note disappears
    // with it.
    named<QAbstractButton>(&sheet, QStringLiteral("levelsSampleBlack"))->click();
    QVERIFY(!session.levels->sampleMode);
    QVERIFY(!note->isVisible());
    session.cancelLevels();
}

void tst_AdjustmentSheets::hueSheetShowsRanges()
{
    EditorSession session;
    open(session, 50);
    session.beginHueSaturation();
    HueSaturationSheet sheet(session, nullptr);
    sheet.show();
    QCOMPARE(sheet.width(), 460);
    QWidget *sample = named(&sheet, QStringLiteral("hueSample"));
    QWidget *spectrum = named(&sheet, QStringLiteral("hueSpectrum"));
    QVERIFY(!sample->isVisible() && !spectrum->isVisible());
    QComboBox *range = named<QComboBox>(&sheet, QStringLiteral("hueRange"));
    range->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so the
    // test emits it to act as one.
    Q_EMIT range->activated(1);
    QCOMPARE(session.hueSaturationEdit->settings.range, ColorRange::reds);
    QVERIFY(sample->isVisible() && spectrum->isVisible());

    named<QCheckBox>(&sheet, QStringLiteral("hueColorize"))->click();
    // A reference into the running edit: it must not be used once the commit below has ended that
    // edit.
    const HueSaturationSettings &s = session.hueSaturationEdit->settings;
    QVERIFY(s.colorize);
    // Turning Colorize on starts from hue 0, saturation 25 and lightness 0, and takes away the
    // choice of range.
    QCOMPARE(s.hue(), 0.0);
    QCOMPARE(s.saturation(), 25.0);
    QCOMPARE(s.lightness(), 0.0);
    QVERIFY(!range->isEnabled());
    QVERIFY(!sample->isVisible());

    // While the commit runs the sheet is disabled and shows its busy indicator.
    session.commitHueSaturation({});
    // Checked straight after the call, before the event loop can run the end of the commit.
    QVERIFY(!sheet.isEnabled());
    QVERIFY(named<QProgressBar>(&sheet, QStringLiteral("hueProgress"))->isVisible());
    QTRY_VERIFY(!session.hueSaturationEdit);
}

void tst_AdjustmentSheets::hueFieldsClamp_data()
{
    QTest::addColumn<bool>("tab");
    QTest::newRow("Return") << false;
    QTest::newRow("Tab") << true;
}

void tst_AdjustmentSheets::hueFieldsClamp()
{
    QFETCH(bool, tab);
    EditorSession session;
    open(session, 50);
    session.beginHueSaturation();
    HueSaturationSheet sheet(session, nullptr);
    sheet.show();
    // The Tab row relies on the field losing focus, so the window has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    PickerField *field = named<PickerField>(&sheet, QStringLiteral("saturationField"));
    typeInto(sheet, field, QStringLiteral("250"), tab);
    // 250 is cut to the limit of 100 both in the session and in the field, whichever way the entry
    // ends.
    QCOMPARE(session.hueSaturationEdit->settings.saturation(), 100.0);
    QCOMPARE(field->text(), QStringLiteral("100"));
    session.cancelHueSaturation();
}

void tst_AdjustmentSheets::spectrumPressMovesNearestHandle()
{
    HueSaturationSettings settings(0, 0, 0, false, ColorRange::reds);
    // Both callbacks capture the local settings by reference, so these are declared first and
    // outlive the editor.
    SpectrumEditor editor([&] { return settings; }, [&](const HueSaturationSettings &s) { settings = s; }, nullptr);
    editor.resize(360, 80);
    editor.show();
    QWidget *strip = named(&editor, QStringLiteral("spectrumHandles"));
    QLabel *readout = named<QLabel>(&editor, QStringLiteral("spectrumReadout"));
    QCOMPARE(readout->text(), QStringLiteral("315°   345°   15°   45°"));
    // A tenth of the strip is 36° of 360°. The nearest handle is the one at 45°, 9° away, against
    // 21° for the one at 15°, so only the last number changes.
    QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(strip->width() / 10, 6));
    // Makes the editor read the settings again through its getter before the readout is checked.
    editor.synchronize();
    QCOMPARE(readout->text(), QStringLiteral("315°   345°   15°   36°"));
}

QTEST_MAIN(tst_AdjustmentSheets)
#include "tst_AdjustmentSheets.moc"
