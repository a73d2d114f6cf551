/*
 * Checks the swatch a dialog uses to edit one of its own colours through the session's shared
 * picker. A click opens a dialog picker with the swatch's title and current value, and each newly
 * picked colour is passed to the swatch's setter. Since a session has one picker at a time, the
 * tests also cover who may touch it: a swatch must ignore pickers opened by the palette or by
 * another swatch. Hiding the swatch's window closes its picker, while minimising leaves it open.
 */
#include "tools/widgets/DialogColorSwatch.h"

#include "session/EditorSession.h"

#include <QHideEvent>
#include <QtTest>
#include <QtTest/qtestspontaneevent.h>

namespace {

// A sheet's colour value with its swatch, counting the setter's calls.
struct Sheet
{
    PaletteColor value;
    QList<PaletteColor> received;
    DialogColorSwatch *swatch = nullptr;

    Sheet(EditorSession &session, const QString &title, const PaletteColor &start, QWidget *parent)
        : value(start)
    {
        // Both callbacks capture this, so a Sheet must stay at its address for as long as the
        // swatch can call them. The swatch itself belongs to the parent.
        swatch = new DialogColorSwatch(
            title, [this] { return value; },
            [this](const PaletteColor &colour) {
                value = colour;
                // Equal colours are recorded again too, so a repeated call shows in the count.
                received << colour;
            },
            session, parent);
    }
};

} // namespace

class tst_DialogColorSwatch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lookAndTitle();
    void eachNewColourReachesTheSetterOnce();
    void hidingAppliesAndCloses();
    void minimisingKeepsThePicker();
    void hidingLeavesAPalettePickerOpen();
    void secondSwatchKeepsItsValue();
    void clickWhileAnotherPickerIsOpenDoesNothing();
    void aSwatchThatWentReceivesNothing();
};

void tst_DialogColorSwatch::lookAndTitle()
{
    EditorSession session;
    QWidget window;
    Sheet sheet(session, QStringLiteral("Extension Color"), PaletteColor{1, 1, 1}, &window);
    QCOMPARE(sheet.swatch->size(), QSize(34, 18));
    QCOMPARE(sheet.swatch->accessibleName(), QStringLiteral("Extension Color"));
    sheet.swatch->click();
    QVERIFY(session.pickingForDialog());
    QCOMPARE(session.colorPicker->target.title(), QStringLiteral("Color Picker (Extension Color)"));
    // The picker starts from what the getter returned at the click.
    QCOMPARE(session.colorPicker->initial, (PaletteColor{1, 1, 1}));
}

void tst_DialogColorSwatch::eachNewColourReachesTheSetterOnce()
{
    EditorSession session;
    QWidget window;
    Sheet sheet(session, QStringLiteral("Matte"), PaletteColor{1, 1, 1}, &window);
    sheet.swatch->click();
    // Drops anything received on opening, so only picks are counted.
    sheet.received.clear();
    session.setColorPickerHSB(PickerHSB(0, 1, 1));
    QCOMPARE(sheet.received, QList<PaletteColor>{(PaletteColor{1, 0, 0})});
    // A change elsewhere in the session, same picked colour: no second call.
    session.setBackgroundColor(PaletteColor{0, 0, 1});
    // Hue 360 is the same red as hue 0: the picker's state changes but its colour doesn't, so the
    // setter stays quiet until green at 120.
    session.setColorPickerHSB(PickerHSB(360, 1, 1));
    QCOMPARE(sheet.received.size(), 1);
    session.setColorPickerHSB(PickerHSB(120, 1, 1));
    QCOMPARE(sheet.received.size(), 2);
    QCOMPARE(sheet.value, (PaletteColor{0, 1, 0}));
}

void tst_DialogColorSwatch::hidingAppliesAndCloses()
{
    EditorSession session;
    QWidget window;
    Sheet sheet(session, QStringLiteral("Matte"), PaletteColor{1, 1, 1}, &window);
    // Shown first, because hiding a window that was never shown sends its children no hide event.
    // The blue of hue 240 must stay in the value after the close.
    window.show();
    sheet.swatch->click();
    session.setColorPickerHSB(PickerHSB(240, 1, 1));
    window.hide();
    QVERIFY(!session.colorPicker);
    QCOMPARE(sheet.value, (PaletteColor{0, 0, 1}));
}

void tst_DialogColorSwatch::minimisingKeepsThePicker()
{
    EditorSession session;
    QWidget window;
    Sheet sheet(session, QStringLiteral("Matte"), PaletteColor{1, 1, 1}, &window);
    sheet.swatch->click();
    QHideEvent hide;
    // A hide event from the window system, as on minimising, is marked spontaneous, and that mark
    // is what sets it apart from hide(). sendEvent() would clear it, so the event goes through
    // notify().
    QSpontaneKeyEvent::setSpontaneous(&hide);
    qApp->notify(sheet.swatch, &hide); // as the window system sends it, kept spontaneous
    QVERIFY(session.pickingForDialog());
}

void tst_DialogColorSwatch::hidingLeavesAPalettePickerOpen()
{
    EditorSession session;
    QWidget window;
    Sheet sheet(session, QStringLiteral("Matte"), PaletteColor{1, 1, 1}, &window);
    window.show();
    session.openColorPicker(false);
    window.hide();
    QVERIFY(session.colorPicker);
    // The direct call is held to the same rule as hiding: it ends only a picker opened for a
    // dialog.
    DialogColorSwatch::closePicker(session);
    QVERIFY(session.colorPicker);
}

void tst_DialogColorSwatch::secondSwatchKeepsItsValue()
{
    EditorSession session;
    QWidget window;
    Sheet first(session, QStringLiteral("One"), PaletteColor{1, 1, 1}, &window);
    // Both swatches watch the same session, but only the one whose click opened the picker may
    // take its colours.
    Sheet second(session, QStringLiteral("Two"), PaletteColor{0, 0, 0}, &window);
    first.swatch->click();
    session.setColorPickerHSB(PickerHSB(0, 1, 1));
    DialogColorSwatch::closePicker(session);
    QCOMPARE(first.value, (PaletteColor{1, 0, 0}));
    QCOMPARE(second.value, (PaletteColor{0, 0, 0}));
    QVERIFY(second.received.isEmpty());
}

void tst_DialogColorSwatch::clickWhileAnotherPickerIsOpenDoesNothing()
{
    EditorSession session;
    QWidget window;
    Sheet sheet(session, QStringLiteral("Matte"), PaletteColor{1, 1, 1}, &window);
    session.openColorPicker(true);
    // An unchanged identity shows that the click neither replaced the open picker nor opened it
    // afresh.
    const QUuid identity = session.colorPicker->identity;
    sheet.swatch->click();
    QCOMPARE(session.colorPicker->identity, identity);
    QVERIFY(!session.pickingForDialog());
}

void tst_DialogColorSwatch::aSwatchThatWentReceivesNothing()
{
    EditorSession session;
    // On the heap so that the window, and the swatch with it, can go before the session. The Sheet
    // stays alive, so a late call to the setter would be recorded; its swatch pointer must not be
    // used after the reset.
    auto window = std::make_unique<QWidget>();
    Sheet sheet(session, QStringLiteral("Matte"), PaletteColor{1, 1, 1}, window.get());
    sheet.swatch->click();
    sheet.received.clear();
    window.reset(); // never shown, so never hidden: the picker stays open
    session.setColorPickerHSB(PickerHSB(0, 1, 1));
    // Closing with apply still has to work when the receiver is gone.
    session.closeColorPicker(true);
    QVERIFY(sheet.received.isEmpty());
    QVERIFY(!session.colorPicker);
}

QTEST_MAIN(tst_DialogColorSwatch)
#include "tst_DialogColorSwatch.moc"
