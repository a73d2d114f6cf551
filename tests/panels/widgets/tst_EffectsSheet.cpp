// The effects sheet: typed, slid, scrubbed and stepped values written into the edited effect,
// one history entry per drag, the stroke's position, OK and Cancel, and a removed effect.
#include "panels/widgets/EffectsSheet.h"
#include "panels/PanelFixtures.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

using namespace PanelFixtures;

namespace {

// A session editing the kind, added earlier (with its defaults) to one pixel layer "A".
struct Editing
{
    // Declared before the sheet so that it outlives it: members are destroyed in reverse order,
    // and the sheet is built on this session.
    EditorSession session;
    std::unique_ptr<EffectsSheet> sheet;

    // addEffect takes no layer, so the layer is made active first. The adding is finished before
    // the effect is selected again, so the sheet opens on an existing effect and not on one still
    // being added.
    explicit Editing(LayerEffectKind kind)
    {
        open(session, {pixels(QStringLiteral("A"))});
        session.setActiveLayerID(idOf(session, QStringLiteral("A")));
        session.addEffect(kind);
        session.finishEffectsEditing(true);
        session.selectEffect(kind, idOf(session, QStringLiteral("A")), true);
        // Drops the setup's own entries, so the tests can count undo steps and titles from zero.
        session.history.reset();
        sheet = std::make_unique<EffectsSheet>(session, kind);
        sheet->show();
    }

    // Returns a copy, so a result taken before a change can be compared with the state after it.
    LayerEffects effects() const { return *named(session, QStringLiteral("A")).effects; }
    // findChild gives null for an unknown object name, so the name must belong to a row that the
    // edited kind has.
    QLineEdit *field(const char *name) const { return sheet->findChild<QLineEdit *>(QLatin1String(name)); }
    QSlider *slider(const char *name) const { return sheet->findChild<QSlider *>(QLatin1String(name)); }

    // Sends key events, because setText would bypass the field's key handling. Selecting the old
    // text first makes the new text replace it.
    void type(const char *name, const QString &text)
    {
        QLineEdit *edit = field(name);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
};

} // namespace

class tst_EffectsSheet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rowsOfEachKind_data();
    void rowsOfEachKind();
    void strokeSize();
    void distanceAndAngle();
    void opacityShownAndTyped();
    void rejectedText();
    void arrowSteps();
    void strokePosition();
    void removedEffectHidesTheRows();
    void sliderDragIsOneStep();
    void okAndCancel();
};

// The kind travels as an int and is cast back in the test. Names stand in row order, so a missing,
// extra or swapped slider fails.
void tst_EffectsSheet::rowsOfEachKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("sliders");
    QTest::newRow("stroke") << int(LayerEffectKind::stroke) << QStringList{"sizeSlider", "opacitySlider"};
    QTest::newRow("drop shadow") << int(LayerEffectKind::dropShadow)
                                 << QStringList{"opacitySlider", "angleSlider", "distanceSlider", "blurSlider"};
    QTest::newRow("colour overlay") << int(LayerEffectKind::colorOverlay) << QStringList{"opacitySlider"};
    QTest::newRow("outer glow") << int(LayerEffectKind::outerGlow) << QStringList{"sizeSlider", "opacitySlider"};
}

void tst_EffectsSheet::rowsOfEachKind()
{
    QFETCH(int, kind);
    QFETCH(QStringList, sliders);
    Editing editing{LayerEffectKind(kind)};
    QStringList names;
    for (const EffectsSheet::Slider &record : editing.sheet->sliderRows())
        names << record.slider->objectName();
    QCOMPARE(names, sliders);
    QCOMPARE(editing.sheet->objectName(), QStringLiteral("effectsSheet"));
    QCOMPARE(editing.sheet->width(), 340);
    QVERIFY(editing.sheet->findChild<QWidget *>(QStringLiteral("effectColor")));
    QVERIFY(editing.sheet->findChild<QPushButton *>(QStringLiteral("effectsOK"))->isDefault());
}

void tst_EffectsSheet::strokeSize()
{
    Editing editing{LayerEffectKind::stroke};
    editing.type("sizeField", QStringLiteral("300"));
    // Typing may go past the slider: 300 is stored although the handle can go no further than its
    // end, position 1000.
    QCOMPARE(editing.effects().stroke->size, 300.0);
    QCOMPARE(editing.slider("sizeSlider")->value(), 1000); // its range ends at 20
    QCOMPARE(editing.field("sizeField")->text(), QStringLiteral("300"));
    editing.type("sizeField", QStringLiteral("800"));
    // Typed sizes have a limit of their own: 800 is cut to 500.
    QCOMPARE(editing.effects().stroke->size, 500.0);
    QCOMPARE(titles(editing.session), (QStringList{"Edit Stroke", "Edit Stroke"}));
}

void tst_EffectsSheet::distanceAndAngle()
{
    Editing editing{LayerEffectKind::dropShadow};
    editing.type("distanceField", QStringLiteral("4000"));
    QCOMPARE(editing.effects().shadow->distance, 4000.0);
    editing.slider("angleSlider")->setValue(500);
    // Positions run from 0 to 1000 across the range, so the middle of a range that starts at -180
    // is 0. The match must be exact: QCOMPARE's tolerance for doubles is relative and vanishes at
    // zero.
    QCOMPARE(editing.effects().shadow->angle, 0.0);
    editing.slider("distanceSlider")->setValue(500);
    // Half of the way gives 50, so this slider ends at 100, though the field has just accepted
    // 4000.
    QCOMPARE(editing.effects().shadow->distance, 50.0);

    Editing inner{LayerEffectKind::innerShadow};
    inner.slider("distanceSlider")->setValue(500);
    QCOMPARE(inner.effects().innerShadow->distance, 25.0); // its range ends at 50
    inner.type("distanceField", QStringLiteral("4000"));
    QCOMPARE(inner.effects().innerShadow->distance, 4000.0);
}

void tst_EffectsSheet::opacityShownAndTyped()
{
    Editing editing{LayerEffectKind::dropShadow};
    editing.session.changeEffects([](LayerEffects &effects) { effects.shadow->opacity = 0.333; });
    QCOMPARE(editing.field("opacityField")->text(), QStringLiteral("33"));
    QCOMPARE(editing.slider("opacitySlider")->value(), 333);
    // The text equals the one already shown, yet Return still commits it: the stored 0.333 becomes
    // 0.33.
    editing.type("opacityField", QStringLiteral("33"));
    QCOMPARE(editing.effects().shadow->opacity, 0.33);
}

void tst_EffectsSheet::rejectedText()
{
    Editing editing{LayerEffectKind::dropShadow};
    const LayerEffects before = editing.effects();
    editing.type("blurField", QStringLiteral("lots"));
    QCOMPARE(editing.field("blurField")->text(), QStringLiteral("20"));
    // Qt's number parsing accepts "inf", so a successful parse is not enough for a value to be
    // taken.
    editing.type("blurField", QStringLiteral("inf"));
    QCOMPARE(editing.effects(), before);
    QCOMPARE(editing.session.history.undoEntries().size(), size_t(0));
    editing.type("angleField", QStringLiteral("-900"));
    QCOMPARE(editing.effects().shadow->angle, -180.0); // clamped
}

void tst_EffectsSheet::arrowSteps()
{
    Editing editing{LayerEffectKind::outerGlow};
    QLineEdit *size = editing.field("sizeField");
    size->setFocus();
    QTest::keyClick(size, Qt::Key_Up);
    // The default size is 20: Up adds 1, and with Shift the step is 10, so Down goes from 21 to
    // 11.
    QCOMPARE(editing.effects().outerGlow->size, 21.0);
    QTest::keyClick(size, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(editing.effects().outerGlow->size, 11.0);
    QCOMPARE(size->text(), QStringLiteral("11"));
    QCOMPARE(editing.session.history.undoEntries().size(), size_t(2));
}

void tst_EffectsSheet::strokePosition()
{
    Editing editing{LayerEffectKind::stroke};
    QWidget *position = editing.sheet->findChild<QWidget *>(QStringLiteral("strokePosition"));
    QVERIFY(position);
    QAbstractButton *inside = nullptr;
    QAbstractButton *outside = nullptr;
    for (QAbstractButton *button : position->findChildren<QAbstractButton *>()) {
        if (button->text() == QStringLiteral("Inside"))
            inside = button;
        if (button->text() == QStringLiteral("Outside"))
            outside = button;
    }
    // Outside is the default, so clicking Inside first is a real change.
    QVERIFY(outside->isChecked());
    QTest::mouseClick(inside, Qt::LeftButton);
    QVERIFY(editing.effects().stroke->inside);
    QVERIFY(inside->isChecked());
    QTest::mouseClick(outside, Qt::LeftButton);
    QVERIFY(!editing.effects().stroke->inside);
}

void tst_EffectsSheet::removedEffectHidesTheRows()
{
    Editing editing{LayerEffectKind::dropShadow};
    // Checked first, so the checks below prove a change and not a slider hidden from the start.
    QVERIFY(editing.slider("blurSlider")->isVisible());
    // removeSelectedEffect takes no argument and works on the selection, so the effect is selected
    // first.
    editing.session.selectEffect(LayerEffectKind::dropShadow, idOf(editing.session, QStringLiteral("A")), false);
    editing.session.removeSelectedEffect();
    QVERIFY(!editing.slider("blurSlider")->isVisible());
    QVERIFY(!editing.sheet->findChild<QWidget *>(QStringLiteral("effectColor"))->isVisible());
    QVERIFY(editing.sheet->findChild<QPushButton *>(QStringLiteral("effectsOK"))->isVisible());
}

void tst_EffectsSheet::sliderDragIsOneStep()
{
    Editing editing{LayerEffectKind::dropShadow};
    QSlider *blur = editing.slider("blurSlider");
    // Puts the slider in its pressed state without a mouse event, so the values that follow count
    // as one drag.
    blur->setSliderDown(true);
    for (int position = 0; position < 200; ++position)
        blur->setValue(position * 5);
    QCOMPARE(editing.session.history.undoEntries().size(), size_t(0)); // still dragging
    // Released over another window altogether.
    QWidget elsewhere;
    elsewhere.show();
    QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));
    // The slider receives no release of its own here, yet the drag must end and be recorded.
    QTest::mouseRelease(&elsewhere, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!blur->isSliderDown());
    QCOMPARE(titles(editing.session), QStringList{"Edit Drop Shadow"});
    // The last position is 199 * 5 = 995 of 1000, so 99.5 on a range ending at 100.
    QCOMPARE(editing.effects().shadow->blur, 99.5);
    editing.session.undo();
    QCOMPARE(editing.effects().shadow->blur, 20.0);
}

void tst_EffectsSheet::okAndCancel()
{
    Editing editing{LayerEffectKind::dropShadow};
    editing.type("blurField", QStringLiteral("70"));
    QTest::mouseClick(editing.sheet->findChild<QPushButton *>(QStringLiteral("effectsCancel")), Qt::LeftButton);
    // The typed 70 was already written into the layer, so Cancel has to put 20 back and not merely
    // close the sheet.
    QCOMPARE(editing.effects().shadow->blur, 20.0);
    QVERIFY(!editing.session.effectsEditing);

    Editing kept{LayerEffectKind::dropShadow};
    kept.type("blurField", QStringLiteral("70"));
    QTest::mouseClick(kept.sheet->findChild<QPushButton *>(QStringLiteral("effectsOK")), Qt::LeftButton);
    QCOMPARE(kept.effects().shadow->blur, 70.0);
    QVERIFY(!kept.session.effectsEditing);
}

// Supplies main() with the QApplication that widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(tst_EffectsSheet)
#include "tst_EffectsSheet.moc"
