/*
 * Checks the session's foreground and background colours and how they are edited. The foreground
 * is stored as the colour of brushSettings, so the palette and the brush change together. While a
 * mask is selected, the same palette calls read and write the single flag maskPaintWhite instead,
 * and the stored colours wait unchanged. The bool argument of paletteColor and setPaletteColor
 * picks the background when true.
 */
#include "session/EditorSession.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

class tst_Palette : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newSessionPalette();
    void foregroundIsTheBrushColour();
    void swapAndReset();
    void maskModeStandsForMaskPaint_data();
    void maskModeStandsForMaskPaint();
    void busyOrPaintingRefusesPaletteEdits();
};

void tst_Palette::newSessionPalette()
{
    EditorSession session;
    QCOMPARE(session.paletteColor(false), (PaletteColor{0, 0, 0}));
    QCOMPARE(session.paletteColor(true), (PaletteColor{1, 1, 1}));
    QVERIFY(!session.maskPaintWhite);
    QVERIFY(session.canEditPalette());
    QCOMPARE(session.typeColor(), (PaletteColor{0, 0, 0}));
}

void tst_Palette::foregroundIsTheBrushColour()
{
    EditorSession session;
    QSignalSpy changed(&session, &EditorSession::changed);
    session.setPaletteColor(PaletteColor{0.2, 0.4, 0.6}, false);
    // There is one stored value: writing the foreground shows up in the brush settings, and
    // writing the brush settings below shows up as the foreground.
    QCOMPARE(session.brushSettings.color, (PaletteColor{0.2, 0.4, 0.6}));
    BrushSettings settings = session.brushSettings;
    settings.color = PaletteColor{1, 0, 0};
    session.setBrushSettings(settings);
    QCOMPARE(session.foregroundColor(), (PaletteColor{1, 0, 0}));
    // One signal at least for each of the two edits. It is a lower bound, so extra notifications
    // do not fail the test.
    QVERIFY(changed.count() >= 2);
}

void tst_Palette::swapAndReset()
{
    EditorSession session;
    session.setPaletteColor(PaletteColor{1, 0, 0}, false);
    session.setPaletteColor(PaletteColor{0, 0, 1}, true);
    // Swap exchanges the two stored colours, while reset brings back black and white whatever was
    // set before.
    session.swapPaletteColors();
    QCOMPARE(session.paletteColor(false), (PaletteColor{0, 0, 1}));
    QCOMPARE(session.paletteColor(true), (PaletteColor{1, 0, 0}));
    session.resetPaletteColors();
    QCOMPARE(session.paletteColor(false), (PaletteColor{0, 0, 0}));
    QCOMPARE(session.paletteColor(true), (PaletteColor{1, 1, 1}));
}

void tst_Palette::maskModeStandsForMaskPaint_data()
{
    QTest::addColumn<PaletteColor>("colour");
    QTest::addColumn<bool>("background");
    QTest::addColumn<bool>("white");
    // A mask paints only black or white. Blue at 0.999 already falls short of white, so the colour
    // counts as black.
    QTest::newRow("almost white foreground paints black") << PaletteColor{1, 1, 0.999} << false << false;
    QTest::newRow("white foreground paints white") << PaletteColor{1, 1, 1} << false << true;
    // The background is the opposite of what is painted, so a white background means painting
    // black. The grey in the next row counts as black and therefore means painting white.
    QTest::newRow("white background paints black") << PaletteColor{1, 1, 1} << true << false;
    QTest::newRow("grey background paints white") << PaletteColor{0.2, 0.2, 0.2} << true << true;
}

void tst_Palette::maskModeStandsForMaskPaint()
{
    QFETCH(PaletteColor, colour);
    QFETCH(bool, background);
    QFETCH(bool, white);
    EditorSession session;
    // Stored before the mask is selected. The next call goes to the mask flag, so this grey must
    // still be there at the end.
    session.setPaletteColor(PaletteColor{0.5, 0.5, 0.5}, false);
    session.isMaskSelected = true;
    session.setPaletteColor(colour, background);
    QCOMPARE(session.maskPaintWhite, white);
    QCOMPARE(session.paletteColor(false), white ? (PaletteColor{1, 1, 1}) : (PaletteColor{0, 0, 0}));
    QCOMPARE(session.paletteColor(true), white ? (PaletteColor{0, 0, 0}) : (PaletteColor{1, 1, 1}));
    // The stored colours are untouched and come back when the mask is no longer the target.
    session.swapPaletteColors();
    QCOMPARE(session.maskPaintWhite, !white);
    session.isMaskSelected = false;
    QCOMPARE(session.paletteColor(false), (PaletteColor{0.5, 0.5, 0.5}));
    QCOMPARE(session.paletteColor(true), (PaletteColor{1, 1, 1}));
}

void tst_Palette::busyOrPaintingRefusesPaletteEdits()
{
    EditorSession session;
    // Set before the spy is attached, so the count below covers just the three refused edits. They
    // must neither change a colour nor emit a signal.
    session.isProjectBusy = true;
    QSignalSpy changed(&session, &EditorSession::changed);
    session.setPaletteColor(PaletteColor{1, 0, 0}, false);
    session.swapPaletteColors();
    session.resetPaletteColors();
    QCOMPARE(changed.count(), 0);
    QCOMPARE(session.paletteColor(false), (PaletteColor{0, 0, 0}));
    // The direct setters still store (the eyedropper uses them).
    session.setForegroundColor(PaletteColor{0, 1, 0});
    session.setBackgroundColor(PaletteColor{0, 0, 1});
    QCOMPARE(session.paletteColor(false), (PaletteColor{0, 1, 0}));
    QCOMPARE(session.paletteColor(true), (PaletteColor{0, 0, 1}));
}

QTEST_MAIN(tst_Palette)
#include "tst_Palette.moc"
