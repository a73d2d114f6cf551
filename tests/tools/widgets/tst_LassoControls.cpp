/*
 * Checks the option bar shared by the marquee, lasso and magic tools, and the sheet that asks for
 * a selection amount. Tests put a tool and a selection on a session, build the bar on it, then
 * compare which widgets show, what they hold and what clicks and keys write back. In the
 * table-driven tests a _data method fills the rows that the method of the same name fetches by
 * column name. Tests that need focus show the widget and wait for its window first. The sheet
 * tests follow an amount from field or slider through OK or Cancel to the session.
 */
#include "tools/widgets/LassoControls.h"
#include "tools/widgets/SelectionAmountField.h"
#include "tools/widgets/SelectionAmountSheet.h"

#include "session/EditorSession.h"

#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

namespace {

void open(EditorSession &session, int width = 200, int height = 100)
{
    CanvasDocument document(width, height);
    const QImage image = TestSupport::solidImage(width, height, 40, 120, 200, 255);
    ImageLayer layer(ImportedImage(image, QImage(), QStringLiteral("Layer")), QPointF(0, 0));
    document.layers.push_back(layer);
    session.document = document;
    // Reset after the document is in place, so each test starts with a fresh history.
    session.history.reset();
    session.setActiveLayerID(layer.id);
}

// A missing name ends the whole run with that name in the message, so callers may use the result
// without a null check.
template <typename T = QWidget>
T *named(QWidget *bar, const QString &name)
{
    T *found = bar->findChild<T *>(name);
    if (!found)
        qFatal("no widget %s", qPrintable(name));
    return found;
}

bool shown(QWidget *bar, const char *name)
{
    return !named(bar, QLatin1String(name))->isHidden();
}

QString barTitle(QWidget *bar)
{
    // The title is taken to be the first label that is a direct child of the bar; labels nested
    // deeper are skipped. The loop returns on its first pass, and a bar without such a label gives
    // an empty string.
    for (QLabel *label : bar->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        return label->text();
    return {};
}

// Types text into a field that has the focus, as the user would.
void type(QLineEdit *field, const QString &text)
{
    field->setFocus();
    // With everything selected, the first key replaces the old text. Each further key is an edit
    // of its own, so amounts are applied in steps such as 3, 30, 300.
    field->selectAll();
    QTest::keyClicks(field, text);
}

} // namespace

class tst_LassoControls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void controlsFollowTheTool_data();
    void controlsFollowTheTool();
    void heldKeysShowInTheModes();
    void modifyButtonsFollowTheSelection();
    void kindButtonsCancelTheGesture();
    void typedAmounts_data();
    void typedAmounts();
    void stepsEscapeAndDrag();
    void commandChordsLeaveTheField_data();
    void commandChordsLeaveTheField();
    void sheetChecksTheAmount_data();
    void sheetChecksTheAmount();
    void sheetConfirmsAndCancels();
};

void tst_LassoControls::controlsFollowTheTool_data()
{
    QTest::addColumn<NavigationTool>("tool");
    QTest::addColumn<LassoKind>("marqueeKind");
    QTest::addColumn<WandMode>("wandMode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("visible");
    QTest::addColumn<QStringList>("hidden");
    // The lists are samples, and a control named in neither is not checked. The antialiasing box
    // is hidden for a rectangle and shown for an ellipse.
    QTest::newRow("rectangle") << NavigationTool::marquee << LassoKind::Rectangle << WandMode::Wand << "Marquee"
                               << QStringList{"marqueeRectangle", "marqueeEllipse", "selectionModeNew"}
                               << QStringList{"selectionAntialiased", "lassoFreehand", "magicWandMode", "wandTolerance"};
    QTest::newRow("ellipse") << NavigationTool::marquee << LassoKind::Ellipse << WandMode::Wand << "Marquee"
                             << QStringList{"selectionAntialiased"} << QStringList{"lassoPolygonal"};
    // The marquee kind is still Rectangle here, yet the antialiasing box shows: that kind counts
    // only while the marquee tool is active.
    QTest::newRow("lasso") << NavigationTool::lasso << LassoKind::Rectangle << WandMode::Wand << "Lasso"
                           << QStringList{"lassoFreehand", "lassoPolygonal", "selectionAntialiased"}
                           << QStringList{"marqueeRectangle", "objectEdge"};
    QTest::newRow("wand") << NavigationTool::magic << LassoKind::Rectangle << WandMode::Wand << "Magic"
                          << QStringList{"magicWandMode", "magicObjectMode", "wandTolerance", "wandSampleSize",
                                         "wandThisLayer", "wandAllLayers", "wandContiguous", "selectionAntialiased"}
                          << QStringList{"objectEdge", "objectEdgeLabel", "objectThisLayer"};
    // Same tool as the row above. The wand mode alone swaps one group of controls for the other,
    // including the separate layer buttons of each group.
    QTest::newRow("object") << NavigationTool::magic << LassoKind::Rectangle << WandMode::Object << "Magic"
                            << QStringList{"objectEdge", "objectEdgeLabel", "objectThisLayer", "objectAllLayers"}
                            << QStringList{"wandTolerance", "wandSampleSize", "wandThisLayer", "wandAllLayers",
                                           "wandContiguous"};
}

void tst_LassoControls::controlsFollowTheTool()
{
    QFETCH(NavigationTool, tool);
    QFETCH(LassoKind, marqueeKind);
    QFETCH(WandMode, wandMode);
    QFETCH(QString, title);
    QFETCH(QStringList, visible);
    QFETCH(QStringList, hidden);
    EditorSession session;
    open(session);
    session.tool = tool;
    session.wandMode = wandMode;
    session.setMarqueeKind(marqueeKind);
    // The session is complete before the bar is built, so this covers the state the constructor
    // sets up and not the reaction to a later change.
    LassoControls bar(session, nullptr);
    QCOMPARE(barTitle(&bar), title);
    QVERIFY(bar.isEnabled());
    for (const QString &name : visible)
        QVERIFY2(!named(&bar, name)->isHidden(), qPrintable(name));
    for (const QString &name : hidden)
        QVERIFY2(named(&bar, name)->isHidden(), qPrintable(name));
    const QString antialiasTip = named(&bar, QStringLiteral("selectionAntialiased"))->toolTip();
    // Compares two truth values: the tip must begin this way in Object mode and must not in the
    // other rows.
    QCOMPARE(antialiasTip.startsWith(QLatin1String("Smooth the detected object")), wandMode == WandMode::Object);
    // Renders the bar without showing it, which also runs the painting of its controls.
    QVERIFY(!bar.grab().isNull());
}

void tst_LassoControls::heldKeysShowInTheModes()
{
    EditorSession session;
    open(session);
    session.tool = NavigationTool::lasso;
    LassoControls bar(session, nullptr);
    named<QAbstractButton>(&bar, QStringLiteral("selectionModeAdd"))->click();
    QCOMPARE(session.selectionModeChoice, SelectionMode::Add);
    // The held key only overrides what the buttons show. The choice made by the click stays Add,
    // which is why the release below brings Add back without another click.
    session.updateHeldSelectionKeys(false, true);
    QVERIFY(named<QAbstractButton>(&bar, QStringLiteral("selectionModeSubtract"))->isChecked());
    session.updateHeldSelectionKeys(false, false);
    QVERIFY(named<QAbstractButton>(&bar, QStringLiteral("selectionModeAdd"))->isChecked());
    QVERIFY(!named<QAbstractButton>(&bar, QStringLiteral("selectionModeSubtract"))->isChecked());
}

void tst_LassoControls::modifyButtonsFollowTheSelection()
{
    EditorSession session;
    open(session);
    session.tool = NavigationTool::lasso;
    LassoControls bar(session, nullptr);
    const auto enabled = [&](const char *name) { return named(&bar, QLatin1String(name))->isEnabled(); };
    // Without a selection there is nothing to modify, so all three buttons are off, and neither
    // the deselect button nor the empty selection notice shows.
    for (const char *name : {"expandSelection", "contractSelection", "featherSelection"})
        QVERIFY2(!enabled(name), name);
    QVERIFY(!shown(&bar, "deselect"));
    QVERIFY(!shown(&bar, "emptySelection"));

    QPainterPath square;
    square.addRect(10, 10, 50, 50);
    session.setSelection(DocumentSelection(square), QStringLiteral("Select"));
    for (const char *name : {"expandSelection", "contractSelection", "featherSelection"})
        QVERIFY2(enabled(name), name);
    QVERIFY(shown(&bar, "deselect"));
    QVERIFY(!shown(&bar, "emptySelection"));
    named<QPushButton>(&bar, QStringLiteral("expandSelection"))->click();
    // The square covers 10 to 60 on both axes. Growing it by the starting amount of 1 on each side
    // gives 9 to 61, which is 52 wide.
    QCOMPARE(session.selection()->path.boundingRect(), QRectF(9, 9, 52, 52));

    session.applySelection(square, SelectionMode::Subtract, QStringLiteral("Subtract"));
    // An empty path is still a selection, unlike having none. The notice and the deselect button
    // both show, and only the click below removes the selection itself.
    session.setSelection(DocumentSelection(QPainterPath()), QStringLiteral("Subtract"));
    QVERIFY(shown(&bar, "emptySelection"));
    QVERIFY(shown(&bar, "deselect"));
    named<QPushButton>(&bar, QStringLiteral("deselect"))->click();
    QVERIFY(!session.selection());

    session.setSelection(DocumentSelection(square), QStringLiteral("Select"));
    // A selection exists again, but an open lasso gesture turns the modify buttons off. The amount
    // fields are not tied to that, as the check of the feather field shows.
    session.beginLasso(QPointF(5, 5), SelectionMode::New);
    for (const char *name : {"expandSelection", "contractSelection", "featherSelection"})
        QVERIFY2(!enabled(name), name);
    QVERIFY(named(&bar, QStringLiteral("selectionFeatherAmount"))->isEnabled());
}

void tst_LassoControls::kindButtonsCancelTheGesture()
{
    EditorSession session;
    open(session);
    session.tool = NavigationTool::lasso;
    session.setLassoKind(LassoKind::Polygonal);
    LassoControls bar(session, nullptr);
    session.beginLasso(QPointF(5, 5), SelectionMode::New);
    session.extendLasso(QPointF(50, 5));
    QVERIFY(session.lassoDraft);
    // This kind is already chosen, so the click changes no kind and must still cancel the gesture.
    // A handler that reacts only to a change of kind would miss it.
    named<QAbstractButton>(&bar, QStringLiteral("lassoPolygonal"))->click();
    QVERIFY(!session.lassoDraft);
    QCOMPARE(session.lassoKind, LassoKind::Polygonal);
}

void tst_LassoControls::typedAmounts_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stored");
    // The bar limits instead of refusing: 3 and 30 are stored on the way, then 300 becomes 250.
    QTest::newRow("feather past its range") << "selectionFeatherAmount" << "300" << 250;
    // A minus sign is a valid beginning for a field with negative values, but no number yet, so 0
    // is stored.
    QTest::newRow("minus alone") << "objectEdge" << "-" << 0;
    QTest::newRow("minus three") << "objectEdge" << "-3" << -3;
    // "-3" is within the range, then "-30" is limited to -10.
    QTest::newRow("minus thirty") << "objectEdge" << "-30" << -10;
    // Twenty digits do not fit a signed 64-bit integer. The result must be the limit of 500, not a
    // wrapped number or 0.
    QTest::newRow("twenty digits") << "selectionExpandAmount" << "12345678901234567890" << 500;
    // The letter never enters the field, so the starting amount of 1 remains.
    QTest::newRow("letters refused") << "selectionContractAmount" << "x" << 1;
    QTest::newRow("tolerance") << "wandTolerance" << "77" << 77;
}

void tst_LassoControls::typedAmounts()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(int, stored);
    EditorSession session;
    open(session);
    session.tool = NavigationTool::magic;
    // The edge field shows only in Object mode and the tolerance field only in Wand mode. A hidden
    // field could not take the focus.
    session.wandMode = field == QLatin1String("objectEdge") ? WandMode::Object : WandMode::Wand;
    QPainterPath square;
    square.addRect(10, 10, 50, 50);
    session.setSelection(DocumentSelection(square), QStringLiteral("Select"));
    LassoControls bar(session, nullptr);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    auto *edit = named<QLineEdit>(&bar, field);
    type(edit, text);
    // Built after the typing because the map copies the values. No Return was pressed, so the keys
    // alone must have stored them. A new field in the table needs an entry here too, since at()
    // throws on an unknown key.
    const std::map<QString, int> values{{"selectionFeatherAmount", session.selectionFeatherAmount},
                                        {"objectEdge", session.objectSelectionSettings.edge},
                                        {"selectionExpandAmount", session.selectionExpandAmount},
                                        {"selectionContractAmount", session.selectionContractAmount},
                                        {"wandTolerance", session.wandSettings.tolerance}};
    QCOMPARE(values.at(field), stored);
}

void tst_LassoControls::stepsEscapeAndDrag()
{
    EditorSession session;
    open(session);
    session.tool = NavigationTool::marquee;
    LassoControls bar(session, nullptr);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));

    QPainterPath square;
    square.addRect(10, 10, 50, 50);
    session.setSelection(DocumentSelection(square), QStringLiteral("Select"));
    session.setSelectionContractAmount(495);
    auto *contract = named<QLineEdit>(&bar, QStringLiteral("selectionContractAmount"));
    contract->setFocus();
    // A step refreshes the text even though the field has the focus, unlike typing. Starting at
    // 495, it ends at 500, the same limit the row with twenty digits reaches.
    QTest::keyClick(contract, Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(session.selectionContractAmount, 500);
    QCOMPARE(contract->text(), QStringLiteral("500"));

    // The typed text stays while the field has the focus; Escape shows the stored value.
    auto *feather = named<QLineEdit>(&bar, QStringLiteral("selectionFeatherAmount"));
    type(feather, QStringLiteral("900"));
    QCOMPARE(feather->text(), QStringLiteral("900"));
    // The session has held 250 since "900" was typed, and Escape brings the text back in line with
    // it.
    QTest::keyClick(feather, Qt::Key_Escape);
    QCOMPARE(feather->text(), QStringLiteral("250"));
    // Leaving the field shows what was typed last.
    type(feather, QStringLiteral("12"));
    QTest::keyClick(feather, Qt::Key_Tab);
    QCOMPARE(session.selectionFeatherAmount, 12);
    QCOMPARE(feather->text(), QStringLiteral("12"));
    QVERIFY(!feather->hasFocus());

    // Dragging the "px" after Expand.
    session.setSelectionExpandAmount(10);
    auto *expand = named<QLineEdit>(&bar, QStringLiteral("selectionExpandAmount"));
    QWidget *unit = nullptr;
    // The unit label is found as the child after the field in the parent's list. That list follows
    // the order of children and not the layout, so creating the widgets in another order would
    // pick a different one. The text check below confirms the find.
    const QList<QWidget *> row = expand->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (qsizetype i = 0; i + 1 < row.size(); ++i) {
        if (row[i] == expand)
            unit = row[i + 1];
    }
    QVERIFY(unit);
    QCOMPARE(static_cast<QLabel *>(unit)->text(), QStringLiteral("px"));
    // Press at x 2 and move to x 42: 40 pixels add 40 to the amount of 10, giving 50.
    QTest::mousePress(unit, Qt::LeftButton, {}, QPoint(2, 5));
    // Built by hand so that the event has the left button held and goes to the label itself.
    QMouseEvent move(QEvent::MouseMove, QPointF(42, 5), unit->mapToGlobal(QPointF(42, 5)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(unit, &move);
    QTest::mouseRelease(unit, Qt::LeftButton, {}, QPoint(42, 5));
    QCOMPARE(session.selectionExpandAmount, 50);
    QCOMPARE(expand->text(), QStringLiteral("50"));
}

void tst_LassoControls::commandChordsLeaveTheField_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("fieldTakes");
    // In the rows with false, the field must leave the chord to the window's commands. Chords that
    // edit text and plain digits stay with the field.
    QTest::newRow("Ctrl+U (Hue/Saturation)") << int(Qt::Key_U) << int(Qt::ControlModifier) << false;
    QTest::newRow("Ctrl+L (Levels)") << int(Qt::Key_L) << int(Qt::ControlModifier) << false;
    QTest::newRow("Alt+P") << int(Qt::Key_P) << int(Qt::AltModifier) << false;
    QTest::newRow("Ctrl+Z (the field's undo)") << int(Qt::Key_Z) << int(Qt::ControlModifier) << true;
    QTest::newRow("Ctrl+A") << int(Qt::Key_A) << int(Qt::ControlModifier) << true;
    QTest::newRow("Ctrl+V") << int(Qt::Key_V) << int(Qt::ControlModifier) << true;
    QTest::newRow("a digit") << int(Qt::Key_5) << int(Qt::NoModifier) << true;
}

void tst_LassoControls::commandChordsLeaveTheField()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, fieldTakes);
    EditorSession session;
    open(session);
    session.tool = NavigationTool::marquee;
    LassoControls bar(session, nullptr);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    auto *feather = named<QLineEdit>(&bar, QStringLiteral("selectionFeatherAmount"));
    // Gives the field the focus and a known amount, so a stray letter or a changed value would
    // show up afterwards.
    type(feather, QStringLiteral("7"));
    QCOMPARE(session.selectionFeatherAmount, 7);

    // What the shortcut system asks first: a claimed chord never reaches the window's commands.
    QKeyEvent override(QEvent::ShortcutOverride, key, Qt::KeyboardModifiers(modifiers));
    // sendEvent returns after the field has handled the event, so the accepted flag can be read at
    // once.
    QApplication::sendEvent(feather, &override);
    QCOMPARE(override.isAccepted(), fieldTakes);
    if (!fieldTakes) {
        // Delivered anyway (no command took it): the typed amount stays.
        QTest::keyClick(feather, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(feather->text(), QStringLiteral("7"));
        QCOMPARE(session.selectionFeatherAmount, 7);
    }
}

void tst_LassoControls::sheetChecksTheAmount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // The rows stand on both sides of each limit: 0 and 1, 250 and 251. Unlike the bar, which
    // turns 300 into 250, the sheet refuses an amount outside the range.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("above the maximum") << "251" << false;
    QTest::newRow("zero") << "0" << false;
    QTest::newRow("negative") << "-4" << false;
    QTest::newRow("not a number") << "ten" << false;
    QTest::newRow("maximum") << "250" << true;
    QTest::newRow("one") << "1" << true;
}

void tst_LassoControls::sheetChecksTheAmount()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    EditorSession session;
    open(session);
    SelectionAmountSheet sheet(session, SelectionAmountOperation::Feather, nullptr);
    QCOMPARE(sheet.width(), 380);
    auto *note = named<QLabel>(&sheet, QStringLiteral("amountNote"));
    // The wording is there from the start. Only the visibility of the note tells whether the
    // amount is valid.
    QCOMPARE(note->text(), QStringLiteral("Enter a whole number from 1 to 250 px."));
    // Sets the text without key events, so the check does not rest on the field refusing letters
    // as they are typed.
    named<QLineEdit>(&sheet, QStringLiteral("amountField"))->setText(text);
    QCOMPARE(note->isHidden(), valid);
    QCOMPARE(named(&sheet, QStringLiteral("amountOK"))->isEnabled(), valid);
    // The note, the OK button and the returned amount must agree: a refused text gives an empty
    // optional, never a limited number.
    QCOMPARE(sheet.amount().has_value(), valid);
}

void tst_LassoControls::sheetConfirmsAndCancels()
{
    EditorSession session;
    open(session);
    QPainterPath square;
    square.addRect(10, 10, 50, 50);
    session.setSelection(DocumentSelection(square), QStringLiteral("Select"));
    session.promptSelectionAmount(SelectionAmountOperation::Feather);
    {
        // The inner block destroys the first sheet before the next prompt, so the second one reads
        // its starting amount afresh from the session.
        SelectionAmountSheet sheet(session, SelectionAmountOperation::Feather, nullptr);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        named<QSlider>(&sheet, QStringLiteral("amountSlider"))->setValue(7);
        QCOMPARE(named<QLineEdit>(&sheet, QStringLiteral("amountField"))->text(), QStringLiteral("7"));
        named<QPushButton>(&sheet, QStringLiteral("amountCancel"))->click();
        // Cancel ends the prompt by clearing the pending operation. The 7 set on the slider must
        // not be stored.
        QVERIFY(!session.selectionAmountOperation);
    }
    session.promptSelectionAmount(SelectionAmountOperation::Feather);
    SelectionAmountSheet sheet(session, SelectionAmountOperation::Feather, nullptr);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    // Nothing is selected beforehand, so the key adds to the amount the sheet opened with and
    // makes 20. Had the cancelled 7 been kept, the result would be 70.
    QTest::keyClicks(named<QLineEdit>(&sheet, QStringLiteral("amountField")), QStringLiteral("0"));
    named<QPushButton>(&sheet, QStringLiteral("amountOK"))->click();
    QVERIFY(!session.selectionAmountOperation);
    // OK does two things: it feathers the selection and keeps the amount in the session.
    QCOMPARE(session.selection()->feather, 20.0);
    QCOMPARE(session.selectionFeatherAmount, 20);
}

QTEST_MAIN(tst_LassoControls)
#include "tst_LassoControls.moc"
