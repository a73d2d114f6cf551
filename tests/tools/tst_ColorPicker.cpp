/*
 * Drives the colour picker of an EditorSession through its public calls and checks what the
 * session holds afterwards. The usual path is to open a picker for some target, set a hue,
 * saturation and brightness, optionally preview, then close with true to apply or false to cancel.
 * Some targets, such as an effect, a text draft, an open gradient map or a dialog callback, take
 * previews at once, so cancelling them must restore the earlier colour. The foreground and
 * background colours change on apply alone. No session is shared between tests; the helpers at the
 * top put a fresh one into the state a picker needs.
 */
#include "session/EditorSession.h"
#include "support/TestSupport.h"

#include "filters/FilterEdit.h"

#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

namespace {

// Channels run from 0 to 1. These three use just 0 and 1, which rounding to 255 steps leaves
// unchanged, so a picked PickerHSB(0, 1, 1) can be compared with red directly.
const PaletteColor red{1, 0, 0};
const PaletteColor black{0, 0, 0};
const PaletteColor white{1, 1, 1};

// One pixel layer, active.
void openPixelLayer(EditorSession &session)
{
    const QImage image = TestSupport::solidImage(10, 10, 5, 6, 7, 255);
    ImageLayer layer(ImportedImage(image, image, QStringLiteral("A")), QPointF(0, 0));
    CanvasDocument document(100, 100);
    document.layers = {layer};
    session.document = document;
    // The id is read from the document's own layer list, and the active id and the selection both
    // get it, so that they agree on the layer to edit.
    session.setActiveLayerID(document.layers[0].id);
    session.selectedLayerIDs = {document.layers[0].id};
}

// One pixel layer, active, with an outer glow being edited.
void openGlowingLayer(EditorSession &session)
{
    openPixelLayer(session);
    // The effect calls below act on the edit this starts: editingEffects() then reports the glow,
    // whose colour begins as white.
    session.addEffect(LayerEffectKind::outerGlow);
}

// The Type tool on a new document with a draft of "abcdef" whose characters 2 to 4 are selected;
// the third and fourth characters are blue, the rest takes the style's black.
void openDraft(EditorSession &session)
{
    session.document = CanvasDocument(400, 300);
    session.setActiveLayerID(std::nullopt);
    session.newTextStyle.fontName = QStringLiteral("DejaVuSans");
    session.selectTool(NavigationTool::type);
    session.beginText(QPointF(20, 100), true);
    TextDraft draft = *session.textDraft;
    draft.style.content = QStringLiteral("abcdef");
    // Spans are a zero-based start and a length. {2, 2} makes indices 2 and 3 blue, while the
    // selection {1, 3} covers indices 1, 2 and 3. The selection therefore starts on a black
    // character and runs into the blue ones, which lets tests tell the first selected colour from
    // the others.
    draft.style.setColor(PaletteColor{0, 0, 1}, TextSpan{2, 2});
    draft.selection = TextSpan{1, 3};
    // The draft was edited as a copy, so nothing reaches the session until it is handed back here.
    session.setTextDraft(draft);
}

// Copies the three channels into the type that gradient map settings use, so that a palette colour
// can be compared with them.
AdjustmentColor adjustmentOf(const PaletteColor &colour)
{
    return AdjustmentColor{colour.red, colour.green, colour.blue};
}

// Keeps the order of undoEntries(), so last() on the result is the title of the final undo entry.
QStringList historyTitles(const EditorSession &session)
{
    QStringList result;
    for (const DocumentHistory::Entry &entry : session.history.undoEntries())
        result << entry.title;
    return result;
}

} // namespace

// Qt Test runs the private slots as tests in the order they are declared. A slot whose name ends
// in _data is not run as a test itself but supplies the rows for the slot it is named after, so
// the two names must be changed together.
class tst_ColorPicker : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void titles_data();
    void titles();
    void cancelLeavesTheForegroundUntouched();
    void applySetsTheQuantizedColour();
    void backgroundPickerSetsTheBackground();
    void openColorPickerReplacesAnOpenPicker();
    void otherOpenersAreRefusedWhileOpen();
    void refusedWhileBusyOrOnTheMask();
    void maskTargetedMeanwhileAppliesNothing();
    void equalValueEmitsNothing();
    void dialogPickerCallsItsSetter();
    void effectPickerEditsTheEffect();
    void effectPickerForAnAbsentEffectStartsBlack();
    void textPickerWithoutDraftSetsNewTextAndForeground();
    void textPickerColoursTheSelectedCharacters_data();
    void textPickerColoursTheSelectedCharacters();
    void textPickerForACommittedDraftAppliesNothing();
    void foregroundPickerColoursTheDraftLive();
    void restoringOnEditedTextDropsTheRuns();
    void gradientMapPickerEditsTheOpenMap();
    void closingWithoutPickerDoesNothing();
};

void tst_ColorPicker::titles_data()
{
    // The kind column is cast straight to ColorPickerTarget::Kind, so these numbers depend on the
    // order of its enumerators; reordering them means renumbering the rows. The flag picks between
    // the two titles of a kind that has a pair, as with 2, where false gives shadows and true
    // gives highlights.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<QString>("title");
    QTest::newRow("foreground") << 0 << false << "Color Picker (Foreground Color)";
    QTest::newRow("background") << 0 << true << "Color Picker (Background Color)";
    QTest::newRow("text") << 1 << false << "Color Picker (Text Color)";
    QTest::newRow("shadows") << 2 << false << "Color Picker (Gradient Map Shadows)";
    QTest::newRow("highlights") << 2 << true << "Color Picker (Gradient Map Highlights)";
    QTest::newRow("outer glow") << 3 << false << "Color Picker (Outer Glow Color)";
    QTest::newRow("vignette") << 4 << false << "Color Picker (Vignette Color)";
    QTest::newRow("dark") << 5 << false << "Color Picker (Dark Color)";
    QTest::newRow("light") << 5 << true << "Color Picker (Light Color)";
    QTest::newRow("dialog") << 6 << false << "Color Picker (Extension Color)";
}

void tst_ColorPicker::titles()
{
    QFETCH(int, kind);
    QFETCH(bool, flag);
    QFETCH(QString, title);
    ColorPickerTarget target;
    target.kind = ColorPickerTarget::Kind(kind);
    // One flag feeds all three booleans, and the effect and dialog title are filled in for every
    // row. Each row thus also checks that the title depends on the fields of its own kind: the row
    // for kind 2 with true must say highlights, although background and light are true as well.
    target.background = flag;
    target.highlights = flag;
    target.light = flag;
    target.effect = LayerEffectKind::outerGlow;
    target.dialogTitle = QStringLiteral("Extension Color");
    QCOMPARE(target.title(), title);
}

void tst_ColorPicker::cancelLeavesTheForegroundUntouched()
{
    EditorSession session;
    session.setForegroundColor(PaletteColor{0.2, 0.4, 0.6});
    session.openColorPicker(false);
    QVERIFY(session.colorPicker);
    QCOMPARE(session.colorPicker->target.title(), QStringLiteral("Color Picker (Foreground Color)"));
    QCOMPARE(session.colorPicker->initial, (PaletteColor{0.2, 0.4, 0.6}));
    session.setColorPickerHSB(PickerHSB(120, 1, 1));
    // A new picker value stays inside the picker: the foreground is the same before the close as
    // after the cancel.
    QCOMPARE(session.foregroundColor(), (PaletteColor{0.2, 0.4, 0.6}));
    session.closeColorPicker(false);
    QVERIFY(!session.colorPicker);
    QCOMPARE(session.foregroundColor(), (PaletteColor{0.2, 0.4, 0.6}));
}

void tst_ColorPicker::applySetsTheQuantizedColour()
{
    EditorSession session;
    session.openColorPicker(false);
    session.setColorPickerHSB(PickerHSB(30, 1, 0.5)); // (0.5, 0.25, 0): 127.5 rounds up
    session.closeColorPicker(true);
    // Applying rounds each channel to a step of 1/255: 0.5 * 255 = 127.5 becomes 128, and 0.25 *
    // 255 = 63.75 becomes 64.
    QCOMPARE(session.foregroundColor(), (PaletteColor{128.0 / 255, 64.0 / 255, 0}));
    // The brush paints with the foreground colour, so both must hold the rounded value.
    QCOMPARE(session.brushSettings.color, session.foregroundColor());
}

void tst_ColorPicker::backgroundPickerSetsTheBackground()
{
    EditorSession session;
    session.openColorPicker(true);
    QCOMPARE(session.colorPicker->initial, white);
    session.setColorPickerHSB(PickerHSB(0, 1, 1));
    session.closeColorPicker(true);
    QCOMPARE(session.backgroundColor, red);
    // The picker's background flag decides which of the two colours is written; the other keeps
    // its default.
    QCOMPARE(session.foregroundColor(), black);
}

void tst_ColorPicker::openColorPickerReplacesAnOpenPicker()
{
    EditorSession session;
    session.openColorPicker(false);
    // The identity tells one opening of the picker from the next, so a replacement must carry a
    // new one even though a picker is open before and after.
    const QUuid first = session.colorPicker->identity;
    session.setColorPickerHSB(PickerHSB(0, 1, 1));
    session.openColorPicker(true);
    QVERIFY(session.colorPicker->target.background);
    QVERIFY(session.colorPicker->identity != first);
    QCOMPARE(session.foregroundColor(), black); // replaced without applying
}

void tst_ColorPicker::otherOpenersAreRefusedWhileOpen()
{
    EditorSession session;
    // The glow and the Type tool give the effect and text openers what they need, so it is the
    // open picker that makes those two refuse.
    openGlowingLayer(session);
    session.selectTool(NavigationTool::type);
    session.openColorPicker(false);
    const QUuid identity = session.colorPicker->identity;
    // The spy starts after the foreground picker has opened, so that the signal from that opening
    // is not counted against the refused calls.
    QSignalSpy changed(&session, &EditorSession::changed);
    bool called = false;
    session.openDialogColorPicker(QStringLiteral("Matte"), red, [&](const PaletteColor &) { called = true; });
    session.openEffectColorPicker(LayerEffectKind::outerGlow);
    session.openTextColorPicker();
    session.openGradientMapColorPicker(true);
    session.openVignetteColorPicker();
    session.openDitherColorPicker(false);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(session.colorPicker->identity, identity);
    QVERIFY(!called);
}

void tst_ColorPicker::refusedWhileBusyOrOnTheMask()
{
    EditorSession session;
    session.setIsProjectBusy(true);
    QSignalSpy changed(&session, &EditorSession::changed);
    session.openColorPicker(false);
    QVERIFY(!session.colorPicker);
    QCOMPARE(changed.count(), 0);
    // The dialog picker does not ask the palette.
    session.openDialogColorPicker(QStringLiteral("Matte"), red, [](const PaletteColor &) {});
    QVERIFY(session.pickingForDialog());
    session.closeColorPicker(false);
    // Busy is cleared first, so that the selected mask is the sole reason for the next refusal.
    session.setIsProjectBusy(false);

    session.setIsMaskSelected(true);
    // Drops the signals from the dialog picker and the state changes above, leaving the count to
    // the refused call alone.
    changed.clear();
    session.openColorPicker(true);
    QVERIFY(!session.colorPicker);
    QCOMPARE(changed.count(), 0);
}

// The mask is checked again on closing, not just on opening. If it gets selected while the picker
// is up, OK changes neither the foreground colour nor the mask's own paint setting.
void tst_ColorPicker::maskTargetedMeanwhileAppliesNothing()
{
    EditorSession session;
    session.openColorPicker(false);
    session.setColorPickerHSB(PickerHSB(0, 1, 1));
    session.setIsMaskSelected(true);
    session.closeColorPicker(true);
    QCOMPARE(session.foregroundColor(), black);
    QVERIFY(!session.maskPaintWhite);
}

void tst_ColorPicker::equalValueEmitsNothing()
{
    EditorSession session;
    session.openColorPicker(false);
    QSignalSpy changed(&session, &EditorSession::changed);
    // Sets the very value the picker already holds, which must not notify anyone.
    session.setColorPickerHSB(session.colorPicker->hsb);
    QCOMPARE(changed.count(), 0);
    // With brightness 0 every hue is black, so the comparison has to be made on the HSB value and
    // not on the resulting colour. Otherwise the hue the user chose would be lost.
    session.setColorPickerHSB(PickerHSB(10, 0, 0)); // same colour, other hue: stored
    QCOMPARE(changed.count(), 1);
    // A sample at this point yields no colour, so the picker keeps its value and the count stays
    // at 1.
    session.sampleIntoColorPicker(QPointF(-5, -5));
    QCOMPARE(changed.count(), 1);
}

void tst_ColorPicker::dialogPickerCallsItsSetter()
{
    EditorSession session;
    QList<PaletteColor> received;
    session.openDialogColorPicker(QStringLiteral("Extension Color"), PaletteColor{0.5, 0.5, 0.5},
                                  [&](const PaletteColor &colour) { received << colour; });
    QCOMPARE(session.colorPicker->target.title(), QStringLiteral("Color Picker (Extension Color)"));
    session.setColorPickerHSB(PickerHSB(240, 1, 1));
    session.previewDialogColor();
    QCOMPARE(received, QList<PaletteColor>{(PaletteColor{0, 0, 1})});
    // The setter is the sole way back into the dialog, so cancelling calls it a second time, with
    // the colour the picker was opened with. The list then holds blue from the preview and the
    // grey 0.5 from the cancel.
    session.closeColorPicker(false);
    QCOMPARE(received.size(), 2);
    QCOMPARE(received.last(), (PaletteColor{0.5, 0.5, 0.5}));
    QVERIFY(!session.colorPicker);

    received.clear();
    session.openDialogColorPicker(QStringLiteral("Matte"), black,
                                  [&](const PaletteColor &colour) { received << colour; });
    session.setColorPickerHSB(PickerHSB(0, 1, 1));
    session.closeColorPicker(true);
    // Without a preview, OK calls the setter exactly once, with the picked colour.
    QCOMPARE(received, QList<PaletteColor>{red});
}

void tst_ColorPicker::effectPickerEditsTheEffect()
{
    EditorSession session;
    openGlowingLayer(session);
    session.openEffectColorPicker(LayerEffectKind::outerGlow);
    QVERIFY(session.colorPicker);
    QCOMPARE(session.colorPicker->initial, white);
    session.setColorPickerHSB(PickerHSB(0, 1, 1));
    // The preview writes into the effect being edited, so the glow turns red while the picker is
    // still open.
    session.previewEffectColor();
    QCOMPARE(session.editingEffects().color(LayerEffectKind::outerGlow), std::optional(red));
    // Cancel puts the colour the effect had back.
    session.closeEffectColorPicker(false);
    QVERIFY(!session.colorPicker);
    QCOMPARE(session.editingEffects().color(LayerEffectKind::outerGlow), std::optional(white));

    session.openEffectColorPicker(LayerEffectKind::outerGlow);
    session.setColorPickerHSB(PickerHSB(120, 1, 1));
    // The cancel above went through closeEffectColorPicker and this OK goes through
    // closeColorPicker; an effect picker has to accept both.
    session.closeColorPicker(true);
    QCOMPARE(session.editingEffects().color(LayerEffectKind::outerGlow), std::optional(PaletteColor{0, 1, 0}));
    QCOMPARE(historyTitles(session).last(), QStringLiteral("Edit Outer Glow"));
}

void tst_ColorPicker::effectPickerForAnAbsentEffectStartsBlack()
{
    EditorSession session;
    openGlowingLayer(session);
    // The layer has a glow but no stroke. The picker still opens, yet applying a colour must not
    // create the missing effect, so the effects compare equal before and after.
    session.openEffectColorPicker(LayerEffectKind::stroke);
    QCOMPARE(session.colorPicker->initial, black);
    session.setColorPickerHSB(PickerHSB(0, 1, 1));
    const LayerEffects before = session.editingEffects();
    session.closeColorPicker(true);
    QCOMPARE(session.editingEffects(), before);
}

void tst_ColorPicker::textPickerWithoutDraftSetsNewTextAndForeground()
{
    EditorSession session;
    session.openTextColorPicker(); // not the Type tool
    QVERIFY(!session.colorPicker);
    session.selectTool(NavigationTool::type);
    session.openTextColorPicker();
    QVERIFY(session.colorPicker);
    session.setColorPickerHSB(PickerHSB(0, 1, 1));
    // The same colour is picked twice, first cancelled and then applied, which shows that the
    // change to the foreground comes from OK and not from picking.
    session.closeColorPicker(false);
    QCOMPARE(session.foregroundColor(), black);
    session.openTextColorPicker();
    session.setColorPickerHSB(PickerHSB(0, 1, 1));
    session.closeColorPicker(true);
    QCOMPARE(session.newTextStyle.baseColor, red);
    QCOMPARE(session.foregroundColor(), red);
}

void tst_ColorPicker::textPickerColoursTheSelectedCharacters_data()
{
    QTest::addColumn<bool>("apply");
    QTest::newRow("OK") << true;
    QTest::newRow("Cancel") << false;
}

// The type bar's swatch with characters 1 to 3 selected: each previewed colour lands on them
// alone; OK keeps it and makes it the foreground, Cancel puts every colour back.
void tst_ColorPicker::textPickerColoursTheSelectedCharacters()
{
    QFETCH(bool, apply);
    EditorSession session;
    openDraft(session);
    const LayerTextStyle before = session.textDraft->style;
    session.openTextColorPicker();
    QVERIFY(session.colorPicker);
    // The target remembers the id of the draft it was opened for, which lets a later close tell
    // whether that draft is still the one being edited.
    QCOMPARE(session.colorPicker->target.textDraft, std::optional(session.textDraft->id));
    QCOMPARE(session.colorPicker->initial, black); // the first selected character's colour
    session.setColorPickerHSB(PickerHSB(0, 1, 1));
    session.previewTextColor();
    // This reference points into the current draft and is used only up to the close; after that
    // the style is read afresh from the session.
    const LayerTextStyle &live = session.textDraft->style;
    QCOMPARE(live.color(0), black);
    for (qint64 k = 1; k <= 3; ++k)
        QCOMPARE(live.color(k), red);
    QCOMPARE(live.color(4), black);
    // The preview colours the draft alone; the foreground waits for OK.
    QCOMPARE(session.foregroundColor(), black);

    const int focusRequests = session.canvasFocusRequests;
    session.closeColorPicker(apply);
    QVERIFY(!session.colorPicker);
    QVERIFY(session.textDraft);
    QVERIFY(session.canvasFocusRequests > focusRequests); // typing goes on
    if (apply) {
        QCOMPARE(session.textDraft->style.color(2), red);
        QCOMPARE(session.textDraft->style.color(5), black);
        QCOMPARE(session.foregroundColor(), red);
    } else {
        // Comparing the whole style proves that the blue run on indices 2 and 3 is back, not just
        // the black base colour that the picker started from.
        QCOMPARE(session.textDraft->style, before);
        QCOMPARE(session.foregroundColor(), black);
    }
}

void tst_ColorPicker::textPickerForACommittedDraftAppliesNothing()
{
    EditorSession session;
    openDraft(session);
    session.openTextColorPicker();
    session.setColorPickerHSB(PickerHSB(0, 1, 1));
    // Finishing the text ends the draft while the picker is still open, so the draft id in the
    // picker's target no longer matches anything. OK must then leave the committed layer, the
    // foreground and the style for new text as they are.
    QVERIFY(session.finishText());
    QVERIFY(!session.textDraft);
    const LayerTextStyle committed = *session.document->layers.back().liveText();
    session.closeColorPicker(true);
    QVERIFY(!session.colorPicker);
    QCOMPARE(*session.document->layers.back().liveText(), committed);
    QCOMPARE(session.foregroundColor(), black);
    QCOMPARE(session.newTextStyle.baseColor, black);
}

// The foreground picker with the Type tool colours the selected text live; the background one
// never touches it.
void tst_ColorPicker::foregroundPickerColoursTheDraftLive()
{
    EditorSession session;
    openDraft(session);
    const LayerTextStyle before = session.textDraft->style;
    session.openColorPicker(true);
    // The saved text is what a cancel restores from. The background picker has none, since it does
    // not change the draft.
    QVERIFY(!session.colorPicker->savedText);
    session.setColorPickerHSB(PickerHSB(0, 1, 1));
    session.previewTextColor();
    QCOMPARE(session.textDraft->style, before);
    session.closeColorPicker(true);
    QCOMPARE(session.textDraft->style, before);
    QCOMPARE(session.backgroundColor, red);

    session.openColorPicker(false);
    // The foreground picker saves the draft's id together with its style, so that a cancel can
    // undo the live colouring of that same draft.
    QCOMPARE(session.colorPicker->savedText->first, session.textDraft->id);
    session.setColorPickerHSB(PickerHSB(120, 1, 1));
    session.previewTextColor();
    QCOMPARE(session.textDraft->style.color(2), (PaletteColor{0, 1, 0}));
    QCOMPARE(session.foregroundColor(), black);
    session.closeColorPicker(false);
    QCOMPARE(session.textDraft->style, before);
    QCOMPARE(session.foregroundColor(), black);
}

// Cancel after the text was edited puts the style's colour back and drops every colour run:
// the saved runs belong to the old text.
void tst_ColorPicker::restoringOnEditedTextDropsTheRuns()
{
    EditorSession session;
    openDraft(session);
    session.openTextColorPicker();
    session.setColorPickerHSB(PickerHSB(0, 1, 1));
    session.previewTextColor();
    TextDraft edited = *session.textDraft;
    // The text grows from six to seven characters after the preview, so runs saved for the old
    // text can no longer be trusted to fit.
    edited.style.content = QStringLiteral("abcdefg");
    session.setTextDraft(edited);
    session.closeColorPicker(false);
    QCOMPARE(session.textDraft->style.baseColor, black);
    QVERIFY(!session.textDraft->style.colorRuns);
}

void tst_ColorPicker::gradientMapPickerEditsTheOpenMap()
{
    EditorSession session;
    openPixelLayer(session);
    session.openGradientMapColorPicker(false); // no filter open
    QVERIFY(!session.colorPicker);
    session.beginFilter(FilterKind::gaussianBlur, false);
    QVERIFY(session.filterEdit);
    session.openGradientMapColorPicker(false); // another filter
    QVERIFY(!session.colorPicker);
    // The blur edit is ended before the gradient map edit begins, so the next opener meets a
    // filter of the right kind.
    session.cancelFilter();

    session.beginFilter(FilterKind::gradientMap, false);
    QVERIFY(session.filterEdit);
    const GradientMapSettings opened = session.filterEdit->settings.gradientMapSettings;
    session.openGradientMapColorPicker(true);
    QVERIFY(session.colorPicker);
    QCOMPARE(session.colorPicker->target.title(), QStringLiteral("Color Picker (Gradient Map Highlights)"));
    QCOMPARE(session.colorPicker->initial, (PaletteColor{opened.highlights.red, opened.highlights.green,
                                                         opened.highlights.blue}));
    session.setColorPickerHSB(PickerHSB(0, 1, 1));
    session.previewGradientMapColor();
    QCOMPARE(session.filterEdit->settings.gradientMapSettings.highlights, adjustmentOf(red));
    // Previewing one end of the map must leave the other alone.
    QCOMPARE(session.filterEdit->settings.gradientMapSettings.shadows, opened.shadows);
    session.closeColorPicker(false);
    QCOMPARE(session.filterEdit->settings.gradientMapSettings, opened);

    session.openGradientMapColorPicker(false);
    session.setColorPickerHSB(PickerHSB(240, 1, 0.5));
    session.closeColorPicker(true);
    // PickerHSB(240, 1, 0.5) is blue at 0.5, and 0.5 * 255 = 127.5 rounds up to 128, so the stored
    // channel is 128/255.
    const AdjustmentColor navy{0, 0, 128.0 / 255};
    QCOMPARE(session.filterEdit->settings.gradientMapSettings.shadows, navy);
    QCOMPARE(session.filterEdit->settings.gradientMapSettings.highlights, opened.highlights);

    // The colour the edit already holds requests no update.
    QSignalSpy changed(&session, &EditorSession::changed);
    session.setGradientMapColor(PaletteColor{0, 0, 128.0 / 255}, false);
    QCOMPARE(changed.count(), 0);
    session.cancelFilter();
    // Waits for jobs in the global thread pool to finish, so that none is still running when the
    // local session is destroyed at the end of this test.
    QThreadPool::globalInstance()->waitForDone();
}

// Closing and previewing must be harmless with no picker open, so callers need not check first.
void tst_ColorPicker::closingWithoutPickerDoesNothing()
{
    EditorSession session;
    QSignalSpy changed(&session, &EditorSession::changed);
    session.closeColorPicker(true);
    session.previewEffectColor();
    session.previewDialogColor();
    QCOMPARE(changed.count(), 0);
    QVERIFY(!session.pickingForDialog());
}

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included below,
// after the class; without it the meta-object code would be missing at link time.
QTEST_MAIN(tst_ColorPicker)
#include "tst_ColorPicker.moc"
