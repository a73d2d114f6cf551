/*
 * Drives the grid settings sheet through its named child widgets, mostly as a user would, and
 * checks what it hands to its two callbacks. A fixture owns the session and the sheet and records
 * the callbacks in order: a preview for a changed setting, an answer for OK or Cancel. The tests
 * act on a widget, then compare the last record with the text the widgets show. The last test
 * leaves the fixture out and opens the dialog through ProjectController, where previews reach the
 * session's grid and Cancel has to put the earlier one back.
 */
#include "canvas/widgets/GridSettingsSheet.h"
#include "document/PaletteColor.h"
#include "project/widgets/ProjectController.h"
#include "session/EditorSession.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

namespace {

using Settings = GridSettingsSheet::Settings;

// A shown sheet on 64 / 8, "Light Gray", "Lines", 45, recording what it reports.
struct GridSettingsSheetFixture
{
    // Member order matters: the sheet uses the session and its callbacks write to both vectors, so
    // these three are built before the sheet and destroyed after it.
    EditorSession session;
    std::vector<Settings> previews;
    // One entry for each press of OK or Cancel. An empty optional means cancelled; otherwise it
    // holds the final settings.
    std::vector<std::optional<Settings>> answers;
    GridSettingsSheet sheet;

    // Both callbacks capture this, so a fixture has to stay where it was built and must not be
    // copied or moved.
    explicit GridSettingsSheetFixture(GridAppearance appearance = {})
        : sheet(
              session, LayoutGrid(64, 8), appearance, [this](const Settings &settings) { previews.push_back(settings); },
              [this](std::optional<Settings> answer) { answers.push_back(answer); })
    {
        sheet.show();
        // qFatal ends the run. A failed QVERIFY would only leave the constructor, and the test
        // would go on with a sheet that is not on screen.
        if (!QTest::qWaitForWindowExposed(&sheet))
            qFatal("the sheet was not shown");
    }

    // Finds a widget by object name and type at any depth below the sheet. A name that exists on a
    // widget of another type counts as missing, so renaming a widget or changing its class stops
    // the run here and not at a null pointer in a test.
    template <typename T>
    T *child(const char *name) const
    {
        T *found = sheet.findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no %s", name);
        return found;
    }

    // Types the text into the field (replacing what it holds) and presses Return.
    void type(const char *field, const QString &text)
    {
        QLineEdit *edit = child<QLineEdit>(field);
        edit->setFocus();
        // Without the selection the keys would be inserted into the old text: 100 typed into a
        // field holding 64 has to give 100, not a mix of both.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    QString note() const { return child<QLabel>("gridNote")->text(); }
    // The sheet switches OK off while spacing and subdivisions do not fit together, so this reads
    // its verdict on the fields.
    bool canConfirm() const { return child<QPushButton>("gridOK")->isEnabled(); }
};

// Changes the preset alone; style, opacity and custom colour keep their defaults.
GridAppearance withPreset(GridAppearance::Preset preset)
{
    GridAppearance appearance;
    appearance.preset = preset;
    return appearance;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot it is named after.
class tst_GridSettingsSheet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void opensOnTheGivenValues();
    void validSpacingPreviewsAtOnce_data();
    void validSpacingPreviewsAtOnce();
    void opacityIsClamped();
    void pickingThePresetColourAgainRestoresThePreset();
    void restoreDefaultsKeepsTheCustomColour();
    void okAndCancelAnswer();
    void swatchPicksTheColour();
    void cancelRestoresTheGrid();
};

void tst_GridSettingsSheet::opensOnTheGivenValues()
{
    GridSettingsSheetFixture f;
    // Opening must not count as a change: a preview here would touch the grid before the user did
    // anything.
    QVERIFY(f.previews.empty());
    QCOMPARE(f.child<QLineEdit>("gridSpacing")->text(), QStringLiteral("64"));
    QCOMPARE(f.child<QLineEdit>("gridSubdivisions")->text(), QStringLiteral("8"));
    QCOMPARE(f.child<QLineEdit>("gridOpacity")->text(), QStringLiteral("45"));
    QCOMPARE(f.child<QSlider>("gridOpacitySlider")->value(), 45);
    QCOMPARE(f.child<QComboBox>("gridPreset")->currentText(), QStringLiteral("Light Gray"));
    QCOMPARE(f.child<QComboBox>("gridPreset")->count(), 10);
    QCOMPARE(f.child<QComboBox>("gridStyle")->currentText(), QStringLiteral("Lines"));
    QCOMPARE(f.note(), QStringLiteral("A subdivision every 8 pixels."));
    QVERIFY(f.canConfirm());
    QVERIFY(f.previews.empty());
}

// The first two rows are accepted and fix the number format: 100 / 3 is cut to two decimals, 10 /
// 4 loses its trailing zero. The other three are refused, each for its own reason: 1 is below the
// smallest spacing of 2, 8 pixels cannot hold 10 subdivisions although both numbers are in range,
// and 4097 is one above the largest spacing.
void tst_GridSettingsSheet::validSpacingPreviewsAtOnce_data()
{
    QTest::addColumn<QString>("spacing");
    QTest::addColumn<QString>("subdivisions");
    QTest::addColumn<QString>("note"); // empty: the limits line
    QTest::newRow("100 / 3") << "100" << "3" << "A subdivision every 33.33 pixels.";
    QTest::newRow("10 / 4") << "10" << "4" << "A subdivision every 2.5 pixels.";
    QTest::newRow("spacing 1") << "1" << "1" << "";
    QTest::newRow("more subdivisions than pixels") << "8" << "10" << "";
    QTest::newRow("spacing 4097") << "4097" << "8" << "";
}

void tst_GridSettingsSheet::validSpacingPreviewsAtOnce()
{
    QFETCH(QString, spacing);
    QFETCH(QString, subdivisions);
    QFETCH(QString, note);
    GridSettingsSheetFixture f;
    // Subdivisions go in first, while the spacing is still 64, so each row's value is valid at
    // that moment. Clearing the previews afterwards leaves only what the spacing causes. In the
    // other order, 10 / 4 would pass through 10 / 8.
    f.type("gridSubdivisions", subdivisions);
    f.previews.clear();
    f.type("gridSpacing", spacing);
    if (note.isEmpty()) {
        // Numbers in the sheet's locale.
        QCOMPARE(f.note(), QStringLiteral("Use gridlines every 2–%1 pixels and 1–64 subdivisions, no more than the "
                                          "pixels between gridlines.")
                               .arg(f.sheet.locale().toString(4096)));
        QVERIFY(!f.canConfirm());
        QVERIFY(f.previews.empty());
        QCOMPARE(f.child<QLineEdit>("gridSpacing")->text(), spacing); // kept as typed
        return;
    }
    QCOMPARE(f.note(), note);
    QVERIFY(f.canConfirm());
    // Return must report the new spacing once, not a second time for the same commit.
    QCOMPARE(f.previews.size(), size_t(1));
    QCOMPARE(f.previews.back().first, LayoutGrid(spacing.toInt(), subdivisions.toInt()));
}

void tst_GridSettingsSheet::opacityIsClamped()
{
    GridSettingsSheetFixture f;
    f.type("gridOpacity", QStringLiteral("150"));
    QCOMPARE(f.previews.back().second.opacity, 100);
    QCOMPARE(f.child<QLineEdit>("gridOpacity")->text(), QStringLiteral("100"));
    QCOMPARE(f.child<QSlider>("gridOpacitySlider")->value(), 100);
    // Text that is not a number is put back.
    f.type("gridOpacity", QStringLiteral("lots"));
    // The field falls back to the last accepted opacity, the clamped 100, and not to the 45 it
    // opened with.
    QCOMPARE(f.child<QLineEdit>("gridOpacity")->text(), QStringLiteral("100"));
    // Shift+Up steps by 10, to at most 100.
    f.type("gridOpacity", QStringLiteral("95"));
    QLineEdit *field = f.child<QLineEdit>("gridOpacity");
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(f.previews.back().second.opacity, 100);
    // 95 + 10 would be 105. One plain step down giving 99 shows that the clamped 100 was stored,
    // not just displayed.
    QTest::keyClick(field, Qt::Key_Down);
    QCOMPARE(f.previews.back().second.opacity, 99);
}

// Cyan is (0, 1, 1). Red and the dull yellow each turn the preset into Custom; picking cyan's own
// colour after them selects the Cyan preset again instead of a custom colour that looks the same.
void tst_GridSettingsSheet::pickingThePresetColourAgainRestoresThePreset()
{
    GridSettingsSheetFixture f(withPreset(GridAppearance::cyan));
    f.sheet.pick(PaletteColor{1, 0, 0});
    QCOMPARE(f.previews.back().second.preset, GridAppearance::custom);
    QCOMPARE(f.previews.back().second.customColor, (PaletteColor{1, 0, 0}));
    QCOMPARE(f.child<QComboBox>("gridPreset")->currentText(), QStringLiteral("Custom"));
    f.sheet.pick(PaletteColor{0.5, 0.5, 0});
    QCOMPARE(f.previews.back().second.preset, GridAppearance::custom);
    f.sheet.pick(PaletteColor{0, 1, 1});
    QCOMPARE(f.previews.back().second.preset, GridAppearance::cyan);
    QCOMPARE(f.child<QComboBox>("gridPreset")->currentText(), QStringLiteral("Cyan"));
    // The same colour again changes nothing.
    const size_t count = f.previews.size();
    // Sameness is judged with a tolerance. On a scale of 0 to 255, 1/512 is 0.498 and rounds to 0,
    // while 1 - 1/512 is 254.502 and rounds to 255, so this pick has the same bytes as cyan and
    // adds no preview.
    f.sheet.pick(PaletteColor{1.0 / 512, 1 - 1.0 / 512, 1});
    QCOMPARE(f.previews.size(), count);
}

void tst_GridSettingsSheet::restoreDefaultsKeepsTheCustomColour()
{
    GridSettingsSheetFixture f;
    f.sheet.pick(PaletteColor{1, 0, 0});
    f.type("gridSpacing", QStringLiteral("100"));
    f.previews.clear();
    QTest::mouseClick(f.child<QPushButton>("gridDefaults"), Qt::LeftButton);
    QCOMPARE(f.previews.size(), size_t(1));
    const Settings restored = f.previews.back();
    QCOMPARE(restored.first, LayoutGrid(64, 8));
    QCOMPARE(restored.second.preset, GridAppearance::lightGray);
    QCOMPARE(restored.second.style, GridAppearance::lines);
    QCOMPARE(restored.second.opacity, 45);
    // The custom colour is the one value the defaults leave alone, so a user who returns to Custom
    // finds the red again.
    QCOMPARE(restored.second.customColor, (PaletteColor{1, 0, 0}));
    QCOMPARE(f.child<QLineEdit>("gridSpacing")->text(), QStringLiteral("64"));
    // Pressed again with nothing changed, it still previews.
    QTest::mouseClick(f.child<QPushButton>("gridDefaults"), Qt::LeftButton);
    QCOMPARE(f.previews.size(), size_t(2));
}

void tst_GridSettingsSheet::okAndCancelAnswer()
{
    GridSettingsSheetFixture f;
    f.child<QComboBox>("gridStyle")->setCurrentIndex(2);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // sends it by hand to make the sheet take the new style.
    Q_EMIT f.child<QComboBox>("gridStyle")->activated(2);
    QCOMPARE(f.previews.back().second.style, GridAppearance::dots);
    QTest::mouseClick(f.child<QPushButton>("gridOK"), Qt::LeftButton);
    QCOMPARE(f.answers.size(), size_t(1));
    QVERIFY(f.answers.back());
    QCOMPARE(f.answers.back()->second.style, GridAppearance::dots);
    QCOMPARE(f.answers.back()->first, LayoutGrid(64, 8));
    QVERIFY(f.sheet.isVisible()); // the sheet does not close itself
    QTest::mouseClick(f.child<QPushButton>("gridCancel"), Qt::LeftButton);
    QCOMPARE(f.answers.size(), size_t(2));
    // Cancel answers with an empty optional even though OK has answered before; the sheet keeps no
    // state that blocks a second answer.
    QVERIFY(!f.answers.back());
}

void tst_GridSettingsSheet::swatchPicksTheColour()
{
    GridSettingsSheetFixture f;
    QTest::mouseClick(f.child<QAbstractButton>("gridColor"), Qt::LeftButton);
    // The swatch has no colour dialog of its own: it opens the session's picker on the sheet's
    // behalf, starting from the colour the grid has now.
    QVERIFY(f.session.pickingForDialog());
    QCOMPARE(f.session.colorPicker->target.dialogTitle, QStringLiteral("Grid Color"));
    QCOMPARE(f.session.colorPicker->initial, GridAppearance{}.color());
    // The colour being picked previews at once as a custom colour.
    f.session.setColorPickerHSB(PickerHSB(PaletteColor{1, 0, 0}));
    QCOMPARE(f.previews.back().second.preset, GridAppearance::custom);
    QCOMPARE(f.previews.back().second.customColor, (PaletteColor{1, 0, 0}));
    // OK closes the picker, keeping its colour, before answering.
    f.session.setColorPickerHSB(PickerHSB(PaletteColor{0, 0, 1}));
    QTest::mouseClick(f.child<QPushButton>("gridOK"), Qt::LeftButton);
    QVERIFY(!f.session.colorPicker);
    QCOMPARE(f.answers.size(), size_t(1));
    QVERIFY(f.answers.back());
    // The blue was set just before OK, so the answer must carry the picker's latest colour and not
    // the red previewed earlier.
    QCOMPARE(f.answers.back()->second.customColor, (PaletteColor{0, 0, 1}));
}

void tst_GridSettingsSheet::cancelRestoresTheGrid()
{
    EditorSession session;
    ProjectController controller(session);
    QWidget window;
    // The controller parents its dialog to this window, which is how the test finds it below.
    controller.window = &window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The grid starts hidden so that both switches can be seen: opening the settings shows it,
    // cancelling hides it again.
    session.setShowsGrid(false);
    const LayoutGrid grid = session.layoutGrid;
    const GridAppearance appearance = session.gridAppearance;

    int done = 0;
    controller.gridSettings([&done] { ++done; });
    // gridSettings returns while the dialog is still open; the callback runs only once the dialog
    // is finished.
    QCOMPARE(done, 0);
    QVERIFY(session.showsGrid); // shown while it is edited
    auto *dialog = window.findChild<QDialog *>();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Grid"));
    auto *spacing = dialog->findChild<QLineEdit *>(QStringLiteral("gridSpacing"));
    spacing->setFocus();
    spacing->selectAll();
    QTest::keyClicks(spacing, QStringLiteral("100"));
    // Leaving the field commits it (Return would also press the dialog's default button).
    QFocusEvent leaving(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(spacing, &leaving);
    QCOMPARE(session.layoutGrid, LayoutGrid(100, 8)); // previewed

    // Has to be registered before the click that logs it. The test also fails if the message never
    // comes.
    QTest::ignoreMessage(QtInfoMsg, "grid settings cancelled");
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("gridCancel")), Qt::LeftButton);
    QCOMPARE(session.layoutGrid, grid);
    QCOMPARE(session.gridAppearance, appearance);
    QVERIFY(!session.showsGrid);
    // Polled, because the callback may come in a later turn of the event loop than the click.
    QTRY_COMPARE(done, 1);
}

QTEST_MAIN(tst_GridSettingsSheet)
#include "tst_GridSettingsSheet.moc"
