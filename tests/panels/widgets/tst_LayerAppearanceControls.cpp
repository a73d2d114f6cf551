// The appearance strip of the layers panel: the opacity slider, field and arrow keys, and the
// blend mode picker with its hover preview.
#include "panels/widgets/BlendModePicker.h"
#include "panels/widgets/LayerAppearanceControls.h"
#include "panels/widgets/PanelWidgets.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QtTest>

using namespace PanelFixtures;

namespace {

// Opacity is stored as a fraction from 0 to 1, while the field shows percent and the slider
// thousandths.
double opacityOf(const ShownPanel &shown, const QString &name)
{
    return named(shown.session, name).opacity;
}

// Types into the percent field as a user does: focus, select all, text, then the key.
void typePercent(QLineEdit *field, const QString &text, Qt::Key key)
{
    field->setFocus(Qt::OtherFocusReason);
    // Waits with the event loop running, since focus may arrive after setFocus has returned.
    QTRY_VERIFY(field->hasFocus());
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, key);
}

} // namespace

// The tests share no state: each shows a panel of its own. Where a test changes a value it first
// sets the active layer, because the strip works on that layer and is disabled without one.
class tst_LayerAppearanceControls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sliderDragIsOneStep();
    void typedPercent_data();
    void typedPercent();
    void arrowKeys();
    void shownValues();
    void textForAnotherLayerIsDropped();
    void enabledStates();
    void releaseOutsideClosesTheEdit();
    void blendModeItems();
    void blendModePreviewAndChoice();
    void blendModeChoiceForAnotherLayer();
};

void tst_LayerAppearanceControls::sliderDragIsOneStep()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A")}, std::nullopt));
    shown.session.setActiveLayerID(shown.id("A"));
    QSlider *slider = shown.panel->findChild<QSlider *>(QStringLiteral("opacitySlider"));
    QVERIFY(slider);
    // A new pixel layer is fully opaque, which is 1000 on the slider.
    QCOMPARE(slider->value(), 1000);
    // Counted after the layer was made active, so the comparison below covers the drag alone.
    const size_t before = shown.session.history.undoEntries().size();
    slider->setSliderDown(true); // what a press on the handle does
    for (int value = 990; value >= 400; value -= 10)
        slider->setValue(value);
    // Ending the press closes the edit: 60 value changes from 990 down to 400 become a single
    // history entry.
    slider->setSliderDown(false);
    QCOMPARE(opacityOf(shown, "A"), 0.4);
    QCOMPARE(shown.session.history.undoEntries().size(), before + 1);
    QCOMPARE(titles(shown.session).last(), QStringLiteral("Layer Opacity"));
    QCOMPARE(shown.panel->findChild<QLineEdit *>(QStringLiteral("opacityPercent"))->text(), QStringLiteral("40"));
}

// The layer starts at 80 percent in each row. The key is carried as an int and cast back in the
// test.
void tst_LayerAppearanceControls::typedPercent_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("key");
    QTest::addColumn<double>("expected");
    QTest::addColumn<QString>("shown");
    QTest::newRow("55 and Return") << "55" << int(Qt::Key_Return) << 0.55 << "55";
    QTest::newRow("letters restore") << "abc" << int(Qt::Key_Return) << 0.8 << "80";
    QTest::newRow("150 clamps") << "150" << int(Qt::Key_Enter) << 1.0 << "100";
    // Escape keeps the typed text as Return does; it does not go back to 80.
    QTest::newRow("30 and Escape") << "30" << int(Qt::Key_Escape) << 0.3 << "30";
    // A negative number is still a number, so it is clamped and not refused like the letters.
    QTest::newRow("below zero") << "-5" << int(Qt::Key_Return) << 0.0 << "0";
}

void tst_LayerAppearanceControls::typedPercent()
{
    QFETCH(QString, text);
    QFETCH(int, key);
    QFETCH(double, expected);
    QFETCH(QString, shown);
    ImageLayer layer = pixels("A");
    // Differs from the default of 1.0, so the restored value in the letters row can't be mistaken
    // for a reset.
    layer.opacity = 0.8;
    ShownPanel panel;
    QVERIFY(panel.show({layer}, std::nullopt));
    panel.session.setActiveLayerID(panel.id("A"));
    QLineEdit *field = panel.panel->findChild<QLineEdit *>(QStringLiteral("opacityPercent"));
    QCOMPARE(field->text(), QStringLiteral("80"));
    typePercent(field, text, Qt::Key(key));
    QCOMPARE(opacityOf(panel, "A"), expected);
    QCOMPARE(field->text(), shown);
}

void tst_LayerAppearanceControls::arrowKeys()
{
    ImageLayer layer = pixels("A");
    layer.opacity = 0.5;
    ShownPanel shown;
    QVERIFY(shown.show({layer}, std::nullopt));
    shown.session.setActiveLayerID(shown.id("A"));
    QLineEdit *field = shown.panel->findChild<QLineEdit *>(QStringLiteral("opacityPercent"));
    field->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(field, Qt::Key_Up);
    // Steps are in percentage points, 1 for a plain arrow and 10 with Shift: 50, 51, 61, then 51
    // and 50 on the way down.
    QCOMPARE(opacityOf(shown, "A"), 0.51);
    QTest::keyClick(field, Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(opacityOf(shown, "A"), 0.61);
    QTest::keyClick(field, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_Down);
    QCOMPARE(opacityOf(shown, "A"), 0.5);
    QCOMPARE(field->text(), QStringLiteral("50"));
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(field, Qt::Key_Up, Qt::ShiftModifier);
    // Six steps of 10 from 50 would reach 110, so the last one stops at the limit.
    QCOMPARE(opacityOf(shown, "A"), 1.0);
    QCOMPARE(field->text(), QStringLiteral("100"));
}

void tst_LayerAppearanceControls::shownValues()
{
    ImageLayer layer = pixels("A");
    layer.opacity = 0.4567f;
    ShownPanel shown;
    QVERIFY(shown.show({layer}, std::nullopt));
    shown.session.setActiveLayerID(shown.id("A"));
    // The two controls round the same opacity separately: 456.7 to 457 thousandths, and 45.67 to
    // 46 percent.
    QCOMPARE(shown.panel->findChild<QSlider *>(QStringLiteral("opacitySlider"))->value(), 457);
    QCOMPARE(shown.panel->findChild<QLineEdit *>(QStringLiteral("opacityPercent"))->text(), QStringLiteral("46"));
    QCOMPARE(shown.session.history.undoEntries().size(), size_t(0)); // showing writes nothing
}

void tst_LayerAppearanceControls::textForAnotherLayerIsDropped()
{
    ShownPanel shown;
    ImageLayer b = pixels("B");
    b.opacity = 0.7;
    QVERIFY(shown.show({pixels("A"), b}, std::nullopt));
    shown.session.setActiveLayerID(shown.id("A"));
    QLineEdit *field = shown.panel->findChild<QLineEdit *>(QStringLiteral("opacityPercent"));
    field->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(field->hasFocus());
    field->selectAll();
    // No Return follows, so 30 is still uncommitted when the active layer changes. It must reach
    // neither the layer left nor the layer entered.
    QTest::keyClicks(field, QStringLiteral("30"));
    shown.session.selectLayer(shown.id("B"));
    settle();
    QCOMPARE(opacityOf(shown, "A"), 1.0);
    QCOMPARE(opacityOf(shown, "B"), 0.7);
    // The field gives up the pending text and shows B's own value.
    QCOMPARE(field->text(), QStringLiteral("70"));
}

void tst_LayerAppearanceControls::enabledStates()
{
    const ImageLayer group = folder("Folder");
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A"), pixels("B"), group}, std::nullopt));
    auto *controls = shown.panel->findChild<LayerAppearanceControls *>(QStringLiteral("layerAppearance"));
    QVERIFY(controls);
    auto *picker = shown.panel->findChild<BlendModePicker *>(QStringLiteral("blendMode"));
    QLabel *blendLabel = nullptr;
    // The label is found by its text, so the wording here must follow the one in the strip.
    for (QLabel *label : controls->findChildren<QLabel *>()) {
        if (label->text() == QStringLiteral("Blend"))
            blendLabel = label;
    }
    QVERIFY(blendLabel);
    QVERIFY(!controls->isEnabled()); // no active layer
    QCOMPARE(picker->currentText(), QStringLiteral("Normal"));

    shown.session.setActiveLayerID(shown.id("A"));
    QVERIFY(controls->isEnabled());
    QVERIFY(picker->isEnabled());
    QVERIFY(blendLabel->isEnabled());

    // Two selected layers disable the whole strip, though B is passed as the active one.
    shown.session.selectLayers({shown.id("A"), shown.id("B")}, shown.id("B"));
    QVERIFY(!controls->isEnabled());
    QVERIFY(!picker->isEnabled());

    shown.session.setActiveLayerID(group.id);
    QVERIFY(controls->isEnabled());
    // A folder has an opacity but no choice of blend mode, so the picker and its label are off
    // while the slider stays on.
    QVERIFY(!picker->isEnabled());
    QVERIFY(!blendLabel->isEnabled());
    QVERIFY(shown.panel->findChild<QSlider *>(QStringLiteral("opacitySlider"))->isEnabled());
}

void tst_LayerAppearanceControls::releaseOutsideClosesTheEdit()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A")}, std::nullopt));
    shown.session.setActiveLayerID(shown.id("A"));
    QSlider *slider = shown.panel->findChild<QSlider *>(QStringLiteral("opacitySlider"));
    slider->setSliderDown(true);
    // The press alone opens the edit in the session, before a value has changed; the release has
    // to clear it.
    QVERIFY(shown.session.opacityEditLayerID);
    slider->setValue(200);
    // The release lands on another widget altogether.
    QWidget elsewhere;
    elsewhere.resize(50, 50);
    elsewhere.show();
    QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));
    QTest::mouseRelease(&elsewhere, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(!slider->isSliderDown());
    QVERIFY(!shown.session.opacityEditLayerID);
    // The drag is recorded even though it ended elsewhere.
    QCOMPARE(titles(shown.session), QStringList{"Layer Opacity"});
}

void tst_LayerAppearanceControls::blendModeItems()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A")}, std::nullopt));
    auto *picker = shown.panel->findChild<BlendModePicker *>(QStringLiteral("blendMode"));
    // These are 24 modes and 5 separators. A separator has an empty text, which is how the checks
    // below find them.
    QCOMPARE(picker->count(), 29);
    QCOMPARE(picker->accessibleName(), QStringLiteral("Blend mode"));
    QStringList texts;
    for (int i = 0; i < picker->count(); ++i)
        texts << picker->itemText(i);
    QCOMPARE(texts.indexOf(QString()), 1);
    QCOMPARE(texts.count(QString()), 5);
    QCOMPARE(texts.mid(0, 7), (QStringList{"Normal", "", "Darken", "Multiply", "Color Burn", "Linear Burn", ""}));
    QCOMPARE(texts.last(), QStringLiteral("Luminosity"));
}

void tst_LayerAppearanceControls::blendModePreviewAndChoice()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A")}, std::nullopt));
    EditorSession &session = shown.session;
    session.setActiveLayerID(shown.id("A"));
    auto *picker = shown.panel->findChild<BlendModePicker *>(QStringLiteral("blendMode"));
    const int multiply = picker->findText(QStringLiteral("Multiply"));

    // Hovering previews; Escape leaves nothing behind.
    picker->showPopup();
    QTRY_VERIFY(picker->view()->isVisible());
    // Emitted by hand in place of moving the mouse over the popup. The preview changes the
    // displayed mode and leaves the stored one alone.
    Q_EMIT picker->highlighted(multiply);
    QCOMPARE(session.displayedBlendMode(named(session, "A")), LayerBlendMode::multiply);
    QCOMPARE(named(session, "A").blendMode, LayerBlendMode::normal);
    // Multiply is item 3, so this is item 1, the separator after Normal. It ends the preview
    // rather than keeping the last one.
    Q_EMIT picker->highlighted(multiply - 2); // a separator: no preview
    QCOMPARE(session.displayedBlendMode(named(session, "A")), LayerBlendMode::normal);
    QTest::keyClick(picker->view(), Qt::Key_Escape);
    QTRY_VERIFY(!picker->view()->isVisible());
    settle();
    QVERIFY(!session.blendModePreview);
    QCOMPARE(session.history.undoEntries().size(), size_t(0));
    QCOMPARE(picker->currentText(), QStringLiteral("Normal"));

    // A choice is one step; choosing it again adds none.
    for (int round = 0; round < 2; ++round) {
        picker->showPopup();
        QTRY_VERIFY(picker->view()->isVisible());
        Q_EMIT picker->highlighted(multiply);
        // Return picks the view's current item, and highlighted() emitted by hand does not move
        // it, so it is set here.
        picker->view()->setCurrentIndex(picker->model()->index(multiply, 0));
        QTest::keyClick(picker->view(), Qt::Key_Return);
        QTRY_VERIFY(!picker->view()->isVisible());
        settle();
        QCOMPARE(named(session, "A").blendMode, LayerBlendMode::multiply);
        QCOMPARE(titles(session), QStringList{"Layer Blend Mode"});
        QCOMPARE(picker->currentText(), QStringLiteral("Multiply"));
        // The preview must be gone after a choice too, so that what is displayed is the stored
        // mode.
        QVERIFY(!session.blendModePreview);
    }
}

void tst_LayerAppearanceControls::blendModeChoiceForAnotherLayer()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A"), pixels("B")}, std::nullopt));
    EditorSession &session = shown.session;
    session.setActiveLayerID(shown.id("A"));
    auto *picker = shown.panel->findChild<BlendModePicker *>(QStringLiteral("blendMode"));
    const int screen = picker->findText(QStringLiteral("Screen"));
    picker->showPopup();
    QTRY_VERIFY(picker->view()->isVisible());
    Q_EMIT picker->highlighted(screen);
    // The active layer changes while the popup opened for A is still up. The choice made after
    // that is dropped: it goes neither to A nor to B.
    session.setActiveLayerID(shown.id("B"));
    picker->view()->setCurrentIndex(picker->model()->index(screen, 0));
    QTest::keyClick(picker->view(), Qt::Key_Return);
    QTRY_VERIFY(!picker->view()->isVisible());
    settle();
    QCOMPARE(named(session, "A").blendMode, LayerBlendMode::normal);
    QCOMPARE(named(session, "B").blendMode, LayerBlendMode::normal);
    QCOMPARE(session.history.undoEntries().size(), size_t(0));
    // The picker returns to B's mode instead of showing the item just chosen.
    QCOMPARE(picker->currentText(), QStringLiteral("Normal"));
}

// Creates the QApplication and runs the private slots above in their declared order.
QTEST_MAIN(tst_LayerAppearanceControls)
#include "tst_LayerAppearanceControls.moc"
