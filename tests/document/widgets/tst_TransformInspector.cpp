/*
 * Drives the transform bar with real key and mouse events and checks both its widgets and the
 * session behind it. Typing in a field opens or updates session.transformEdit, a pending box;
 * leaving the field or pressing Apply moves it into the document's layer. In the other direction
 * the bar follows the session's changed() signal, which tests emit themselves after setting
 * members directly. The session is declared before the bar that refers to it, and the bar must be
 * active before keys are sent.
 */
#include "document/widgets/TransformInspector.h"
#include "document/widgets/TransformValueField.h"

#include "session/EditorSession.h"
#include "panels/LayerIcons.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QtTest>

namespace {

// One 100 x 50 pixel layer at (0, 0) whose raster is 400 x 300 pixels, active.
QUuid openOne(EditorSession &session, std::optional<LayerMask> mask = std::nullopt)
{
    CanvasDocument document(1000, 1000);
    const QImage image = TestSupport::solidImage(400, 300, 9, 9, 9, 255);
    ImageLayer layer(ImportedImage(image, image, QStringLiteral("r")), QPointF(0, 0));
    // The box is smaller than the raster, so a test can tell a percentage of the raster from one
    // of the current box: 50 gives width 200, not 50.
    layer.transform.width = 100;
    layer.transform.height = 50;
    if (mask)
        layer.mask = *mask;
    document.layers = {layer};
    session.document = document;
    session.setActiveLayerID(layer.id);
    session.selectedLayerIDs = {layer.id};
    Q_EMIT session.changed();
    return layer.id;
}

// Fields are looked up by object name, "transform" plus the label. A missing one aborts the run,
// which lets callers use the result unchecked.
QLineEdit *line(TransformInspector &bar, const QString &label)
{
    QLineEdit *edit = bar.findChild<QLineEdit *>(QStringLiteral("transform") + label);
    if (!edit)
        qFatal("no field %s", qPrintable(label));
    return edit;
}

// Sends keys instead of calling setText(), which would not emit textEdited. Each character is its
// own event, so the field passes through "2" and "20" on the way to "200".
void type(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

void showActive(QWidget &widget)
{
    widget.show();
    QApplication::setActiveWindow(&widget);
    QVERIFY(QTest::qWaitForWindowActive(&widget));
}

// Stops at the first pixel with alpha above 0; a null image has no rows and gives false.
bool hasVisiblePixels(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) > 0)
                return true;
    return false;
}

} // namespace

class tst_TransformInspector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatted_data();
    void formatted();
    void withoutAnActiveLayer();
    void lockedWidthKeepsTheCorner();
    void typedValues_data();
    void typedValues();
    void lettersChangeNothing();
    void arrowsStep();
    void leavingTheFieldCommits();
    void explicitTransformShowsApply();
    void distortDisablesTheFields();
    void maskTargetTitlesTheBar();
    void anotherLayerDropsTypedText();
    void lockIconHasPixels();
};

void tst_TransformInspector::formatted_data()
{
    // The value is rounded to two decimals, and the decimals are dropped when the result is whole:
    // -2.996 becomes -3.00 and prints as "-3", while 0.1 keeps both places.
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("just above a whole number") << 12.004 << "12";
    QTest::newRow("rounds up to two decimals") << 12.006 << "12.01";
    QTest::newRow("negative near a whole number") << -2.996 << "-3";
    QTest::newRow("a tenth") << 0.1 << "0.10";
    QTest::newRow("half away from zero") << -0.5 << "-0.50";
}

void tst_TransformInspector::formatted()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(TransformValueField::formatted(value), text);
}

void tst_TransformInspector::withoutAnActiveLayer()
{
    EditorSession session;
    TransformInspector bar(session, nullptr);
    showActive(bar);
    // With no document the fields fall back to a 1 x 1 box at the origin at 100 percent, and they
    // are disabled.
    QCOMPARE(line(bar, "X")->text(), QStringLiteral("0"));
    QCOMPARE(line(bar, "Y")->text(), QStringLiteral("0"));
    QCOMPARE(line(bar, "W")->text(), QStringLiteral("1"));
    QCOMPARE(line(bar, "H")->text(), QStringLiteral("1"));
    QCOMPARE(line(bar, "Scale")->text(), QStringLiteral("100"));
    QCOMPARE(line(bar, "\u00B0")->text(), QStringLiteral("0"));
    QCOMPARE(bar.samplingBox->currentText(), QStringLiteral("High quality"));
    QVERIFY(!bar.findChild<QWidget *>(QStringLiteral("transformFields"))->isEnabled());
    QVERIFY(!bar.applyButton->isEnabled());
}

void tst_TransformInspector::lockedWidthKeepsTheCorner()
{
    EditorSession session;
    openOne(session);
    session.locksTransformRatio = true;
    TransformInspector bar(session, nullptr);
    showActive(bar);
    // The 100 x 50 box is 2 to 1, so width 200 gives height 100. The top left corner stays at (0,
    // 0), unlike with the Scale field, which works about the centre.
    type(line(bar, "W"), QStringLiteral("200"));
    QVERIFY(session.transformEdit);
    QVERIFY(session.transformEdit->fromFields);
    QCOMPARE(session.transformEdit->box.width, 200.0);
    QCOMPARE(session.transformEdit->box.height, 100.0);
    QCOMPARE(session.transformEdit->box.x, 0.0);
    QCOMPARE(session.transformEdit->box.y, 0.0);
}

void tst_TransformInspector::typedValues_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("member");
    QTest::addColumn<double>("expected");
    // Whole turns are dropped and the sign is kept: 370 - 360 = 10, and -370 + 360 = -10, not 350.
    QTest::newRow("angle 370") << "\u00B0" << "370" << "angle" << 10.0;
    QTest::newRow("angle -370") << "\u00B0" << "-370" << "angle" << -10.0;
    // Plain letters are refused, yet the e of an exponent has to get through, also while the text
    // is just "1e".
    QTest::newRow("exponent in X") << "X" << "1e3" << "x" << 1000.0;
    // Half of the 400 x 300 raster, about the centre (50, 25).
    QTest::newRow("scale 50 width") << "Scale" << "50" << "width" << 200.0;
    // Centre 50 minus half the new width, 200 / 2, gives -50.
    QTest::newRow("scale 50 left") << "Scale" << "50" << "x" << -50.0;
}

void tst_TransformInspector::typedValues()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, member);
    QFETCH(double, expected);
    EditorSession session;
    openOne(session);
    TransformInspector bar(session, nullptr);
    showActive(bar);
    type(line(bar, field), text);
    QVERIFY(session.transformEdit);
    const LayerTransform &box = session.transformEdit->box;
    // A member name other than angle or x reads the width, so a row for y or height needs its own
    // branch here.
    const double got = member == "angle" ? box.angle : member == "x" ? box.x : box.width;
    QCOMPARE(got, expected);
}

void tst_TransformInspector::lettersChangeNothing()
{
    EditorSession session;
    openOne(session);
    TransformInspector bar(session, nullptr);
    showActive(bar);
    QLineEdit *x = line(bar, "X");
    // type() has already erased the old "0", so the refused letters leave the field empty. Empty
    // text opens no edit, and losing focus puts the layer's value back.
    type(x, QStringLiteral("abc"));
    QVERIFY(!session.transformEdit);
    QCOMPARE(x->text(), QString()); // refused as typed
    x->clearFocus();
    QCOMPARE(x->text(), QStringLiteral("0"));
}

void tst_TransformInspector::arrowsStep()
{
    EditorSession session;
    openOne(session);
    TransformInspector bar(session, nullptr);
    showActive(bar);
    QLineEdit *x = line(bar, "X");
    x->setFocus();
    // Shift steps by 10 and a plain arrow by 1: 0 + 10 = 10, then 10 - 1 = 9.
    QTest::keyClick(x, Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(session.transformEdit->box.x, 10.0);
    QCOMPARE(x->text(), QStringLiteral("10"));
    QTest::keyClick(x, Qt::Key_Down);
    QCOMPARE(session.transformEdit->box.x, 9.0);
    QCOMPARE(x->text(), QStringLiteral("9"));
}

void tst_TransformInspector::leavingTheFieldCommits()
{
    EditorSession session;
    openOne(session);
    TransformInspector bar(session, nullptr);
    showActive(bar);
    QLineEdit *y = line(bar, "Y");
    type(y, QStringLiteral("7"));
    QTest::keyClick(y, Qt::Key_Return); // in the window the keyboard then goes to the canvas
    y->clearFocus();
    QVERIFY(!session.transformEdit);
    QCOMPARE(session.document->layers[0].transform.y, 7.0);
    // Return and the loss of focus after it end in a single undo step.
    QCOMPARE(session.history.undoEntries().size(), size_t(1));
}

void tst_TransformInspector::explicitTransformShowsApply()
{
    EditorSession session;
    openOne(session);
    TransformInspector bar(session, nullptr);
    showActive(bar);
    // The pending buttons show or vanish through their opacity. After a change it is polled,
    // because the new value may take a while to arrive.
    QCOMPARE(bar.pendingOpacity->opacity(), 0.0);
    session.beginTransform(true, false);
    QTRY_COMPARE(bar.pendingOpacity->opacity(), 1.0);
    // While this attribute is set, clicks pass through the buttons, so it must be off before Apply
    // is pressed.
    QVERIFY(!bar.pendingButtons->testAttribute(Qt::WA_TransparentForMouseEvents));
    LayerTransform moved = session.transformEdit->box;
    moved.x = 30;
    session.previewTransform(moved);
    QTest::mouseClick(bar.findChild<QPushButton *>(QStringLiteral("applyTransform")), Qt::LeftButton);
    QVERIFY(!session.transformEdit);
    QCOMPARE(session.document->layers[0].transform.x, 30.0);
    QTRY_COMPARE(bar.pendingOpacity->opacity(), 0.0);
}

void tst_TransformInspector::distortDisablesTheFields()
{
    EditorSession session;
    openOne(session);
    TransformInspector bar(session, nullptr);
    showActive(bar);
    // Distort is entered from an open transform. The number fields and the sampling choice are
    // then closed, but Apply and Cancel must stay usable to end the edit from the bar.
    session.beginTransform(false, false);
    session.beginDistort();
    QVERIFY(!bar.findChild<QWidget *>(QStringLiteral("transformFields"))->isEnabled());
    QVERIFY(!bar.samplingBox->isEnabled());
    QVERIFY(bar.applyButton->isEnabled());
    QVERIFY(bar.cancelButton->isEnabled());
    QVERIFY(bar.showsPendingButtons);
}

void tst_TransformInspector::maskTargetTitlesTheBar()
{
    EditorSession session;
    const QImage grey = TestSupport::solidGrey(4, 4, 255);
    openOne(session, LayerMask(ImportedImage(grey, grey, QStringLiteral("Layer Mask")), true, std::nullopt, false));
    TransformInspector bar(session, nullptr);
    showActive(bar);
    // Reads the labels afresh on each call. The first one starting with "Transform" counts as the
    // title; with none, an empty string fails the comparison.
    const auto title = [&] {
        for (QLabel *label : bar.findChildren<QLabel *>())
            if (label->text().startsWith(QStringLiteral("Transform")))
                return label->text();
        return QString();
    };
    QCOMPARE(title(), QStringLiteral("Transform"));
    session.isMaskSelected = true;
    Q_EMIT session.changed();
    QCOMPARE(title(), QStringLiteral("Transform Mask"));
}

void tst_TransformInspector::anotherLayerDropsTypedText()
{
    EditorSession session;
    openOne(session);
    TransformInspector bar(session, nullptr);
    showActive(bar);
    QLineEdit *x = line(bar, "X");
    // These characters are accepted one by one but form no number, so the text stays as typed. It
    // must go when the active layer changes, since it was meant for the previous one.
    type(x, QStringLiteral("1..2"));
    QCOMPARE(x->text(), QStringLiteral("1..2"));
    session.setActiveLayerID(std::nullopt);
    Q_EMIT session.changed();
    QCOMPARE(x->text(), QStringLiteral("0"));
}

void tst_TransformInspector::lockIconHasPixels()
{
    EditorSession session;
    TransformInspector bar(session, nullptr);
    showActive(bar);
    // An icon can be non-null and still draw nothing, so its pixels are searched for one that
    // shows.
    QVERIFY(!bar.lockButton->icon().isNull());
    QVERIFY(hasVisiblePixels(bar.lockButton->icon().pixmap(QSize(16, 16)).toImage()));
    for (const double ratio : {1.0, 2.0}) {
        const QPixmap pixmap = LayerIcons::pixmap(LayerIcon::link, 16, Qt::black, ratio);
        QCOMPARE(pixmap.width(), int(16 * ratio));
        QVERIFY(hasVisiblePixels(pixmap.toImage()));
    }
}

QTEST_MAIN(tst_TransformInspector)
#include "tst_TransformInspector.moc"
