/*
 * Checks how an EditorSession adds, edits, copies, hides and removes layer effects, and which undo
 * entries each action leaves. The tests build a session of their own, so no state passes between
 * them, and all but the setter test fill it with the same three layers. Adding an effect also
 * opens an editing on it; finishEffectsEditing(true) closes that and keeps the result, while
 * finishEffectsEditing(false) closes it and takes the edited kind back. The list of undo titles
 * serves as the log: comparing it whole proves the order of the entries and also that no extra one
 * was recorded.
 */
#include "session/EditorSession.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

ImageLayer pixelLayer(const QString &name)
{
    // The same small image is passed twice, as the picture and in the place of its thumbnail.
    const QImage image = TestSupport::solidImage(10, 10, 5, 6, 7, 255);
    ImageLayer layer(ImportedImage(image, image, name), QPointF(0, 0));
    layer.name = name;
    return layer;
}

// Pixel layers A and B, and group G; B is active.
void openLayers(EditorSession &session)
{
    CanvasDocument document(100, 100);
    ImageLayer group(QStringLiteral("G"), QSizeF(100, 100));
    group.isGroup = true;
    document.layers = {pixelLayer("A"), pixelLayer("B"), group};
    // The session gets a copy, but layer ids are the same in both, so the ids read from the local
    // document below name the session's layers. Index 1 is B; the group sits last, at index 2.
    session.document = document;
    session.setActiveLayerID(document.layers[1].id);
    session.selectedLayerIDs = {document.layers[1].id};
}

// Returns a reference into the session's live document, so a document must be open and the index
// must be below the layer count. The tests call it again after each change instead of keeping the
// reference, because a changed layer list could leave an old one dangling.
const ImageLayer &layerAt(const EditorSession &session, size_t index)
{
    return session.document->layers[index];
}

// Oldest entry first, so last() is the newest. The titles are copied, and a list taken earlier
// does not follow later changes.
QStringList titles(const EditorSession &session)
{
    QStringList result;
    for (const DocumentHistory::Entry &entry : session.history.undoEntries())
        result << entry.title;
    return result;
}

} // namespace

class tst_EffectsEditing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void addThenCancelRemovesTheEffect();
    void addUsesTheBackgroundColour();
    void addingAPresentKindOnlyOpensIt();
    // Qt Test finds this by the _data suffix and runs addIsRefused once for each row it adds.
    void addIsRefused_data();
    void addIsRefused();
    void editsAreEntriesAndCancelRestoresTheEditedKind();
    void invalidValuesAreNeverStored();
    void toggleSetsTheFlag();
    void copyKeepsTheTargetsOpenEditing();
    void canCopyEffect();
    void removeWhileEditingRecordsOnlyTheRemoval();
    void anotherLayerClearsTheSelection();
    void deleteKeyRemovesTheSelectedEffect();
    void settersEmitOnlyOnChange();
    void continuousChangeIsOneEntry();
};

// Adding records its entry at once, with the default values already in the layer. Cancelling does
// not undo that entry: it records a second one that takes the effect away again.
void tst_EffectsEditing::addThenCancelRemovesTheEffect()
{
    EditorSession session;
    openLayers(session);
    const QUuid b = layerAt(session, 1).id;
    session.addEffect(LayerEffectKind::dropShadow);

    QCOMPARE(titles(session), QStringList{"Add Drop Shadow"});
    const std::optional<ShadowEffect> shadow = layerAt(session, 1).effects->shadow;
    QVERIFY(shadow);
    // enabled is an optional flag, so this checks that no value has been set yet, not that the
    // effect is off.
    QVERIFY(!shadow->enabled);
    QCOMPARE(shadow->angle, 90.0);
    QCOMPARE(shadow->distance, 20.0);
    QCOMPARE(shadow->blur, 20.0);
    QCOMPARE(shadow->color, (PaletteColor{0, 0, 0}));
    QCOMPARE(shadow->opacity, 0.5);
    QCOMPARE(session.effectsEditing, (LayerEffectSelection{b, LayerEffectKind::dropShadow}));
    QCOMPARE(session.selectedEffect(), (LayerEffectSelection{b, LayerEffectKind::dropShadow}));
    // The layer had no effects before, and that is kept as an empty LayerEffects. A missing
    // original means that no editing is open, which is what the check after the cancel looks for.
    QCOMPARE(session.effectsEditingOriginal, LayerEffects());

    session.finishEffectsEditing(false);
    QCOMPARE(titles(session), (QStringList{"Add Drop Shadow", "Cancel Drop Shadow"}));
    // The layer's whole optional is empty again; an empty LayerEffects left behind would fail
    // here.
    QVERIFY(!layerAt(session, 1).effects);
    QVERIFY(!session.effectsEditing);
    QVERIFY(!session.effectsEditingOriginal);
    QVERIFY(!session.effectSelection);
}

// The session's background colour becomes the colour of a new stroke and a new colour overlay; the
// other stroke values are fixed defaults.
void tst_EffectsEditing::addUsesTheBackgroundColour()
{
    EditorSession session;
    openLayers(session);
    session.setBackgroundColor(PaletteColor{1, 0, 0});
    session.addEffect(LayerEffectKind::stroke);
    const std::optional<StrokeEffect> stroke = layerAt(session, 1).effects->stroke;
    QVERIFY(stroke);
    QCOMPARE(stroke->color, (PaletteColor{1, 0, 0}));
    QCOMPARE(stroke->size, 4.0);
    QCOMPARE(stroke->opacity, 1.0);
    QVERIFY(!stroke->inside);
    // Closing with true keeps the stroke, so the overlay is then added to a layer that already has
    // another effect.
    session.finishEffectsEditing(true);
    session.addEffect(LayerEffectKind::colorOverlay);
    QCOMPARE(layerAt(session, 1).effects->colorOverlay->color, (PaletteColor{1, 0, 0}));
}

// The second add finds the kind present: it opens the editing without an entry and without
// resetting values. Cancelling then compares equal to the original, so the glow stays and the
// count remains 1.
void tst_EffectsEditing::addingAPresentKindOnlyOpensIt()
{
    EditorSession session;
    openLayers(session);
    session.addEffect(LayerEffectKind::outerGlow);
    session.finishEffectsEditing(true);
    QCOMPARE(titles(session).size(), 1);
    session.addEffect(LayerEffectKind::outerGlow);
    QCOMPARE(titles(session).size(), 1);
    QVERIFY(session.effectsEditing);
    session.finishEffectsEditing(false); // nothing changed: nothing to record
    QCOMPARE(titles(session).size(), 1);
    QCOMPARE(layerAt(session, 1).effects->outerGlow->size, 20.0);
}

void tst_EffectsEditing::addIsRefused_data()
{
    QTest::addColumn<int>("situation");
    QTest::newRow("group active") << 0;
    QTest::newRow("no active layer") << 1;
    QTest::newRow("transform pending") << 2;
}

// A refused add must leave no trace: no undo entry, no open editing and no effects on the layers,
// the group included.
void tst_EffectsEditing::addIsRefused()
{
    QFETCH(int, situation);
    EditorSession session;
    openLayers(session);
    if (situation == 0) {
        session.setActiveLayerID(layerAt(session, 2).id);
        session.selectedLayerIDs = {layerAt(session, 2).id};
    } else if (situation == 1) {
        session.setActiveLayerID(std::nullopt);
    } else {
        session.beginTransform(false, false);
        // Makes sure the transform is really pending; without it the row would not test the
        // refusal it is named after.
        QVERIFY(session.transformEdit);
    }
    session.addEffect(LayerEffectKind::stroke);
    QVERIFY(titles(session).isEmpty());
    QVERIFY(!session.effectsEditing);
    for (const ImageLayer &layer : session.document->layers)
        QVERIFY(!layer.effects);
}

// Changes made outside beginEffectsChange and finishEffectsChange are recorded one by one, so
// three sizes give three entries. The cancel reaches back over all of them to the state before the
// inner glow was added.
void tst_EffectsEditing::editsAreEntriesAndCancelRestoresTheEditedKind()
{
    EditorSession session;
    openLayers(session);
    session.addEffect(LayerEffectKind::stroke);
    session.finishEffectsEditing(true);
    session.addEffect(LayerEffectKind::innerGlow);
    for (const double size : {11.0, 12.0, 13.0})
        session.changeEffects([size](LayerEffects &effects) { effects.innerGlow->size = size; });
    // A change of another kind meanwhile stays.
    session.toggleEffect(LayerEffectKind::stroke, layerAt(session, 1).id);
    session.finishEffectsEditing(false);
    QCOMPARE(titles(session), (QStringList{"Add Stroke", "Add Inner Glow", "Edit Inner Glow", "Edit Inner Glow",
                                           "Edit Inner Glow", "Hide Stroke", "Cancel Inner Glow"}));
    const LayerEffects effects = *layerAt(session, 1).effects;
    // Only the edited kind is restored. The stroke is still there and still hidden, because the
    // toggle made during the editing belongs to another kind.
    QVERIFY(!effects.innerGlow);
    QVERIFY(effects.stroke);
    QVERIFY(!effects.isEnabled(LayerEffectKind::stroke));
}

// A change whose result holds an invalid value is refused as a whole: it gives no entry, and the
// layer keeps its default distance of 20.
void tst_EffectsEditing::invalidValuesAreNeverStored()
{
    EditorSession session;
    openLayers(session);
    session.addEffect(LayerEffectKind::dropShadow);
    const int entries = titles(session).size();
    session.changeEffects([](LayerEffects &effects) { effects.shadow->distance = 5000.5; });
    session.changeEffects([](LayerEffects &effects) { effects.shadow->opacity = qQNaN(); });
    QCOMPARE(titles(session).size(), entries);
    QCOMPARE(layerAt(session, 1).effects->shadow->distance, 20.0);
}

// The flag starts unset, which counts as shown, so the first toggle writes false and is titled
// Hide. The second writes true instead of clearing the flag, and is titled Show.
void tst_EffectsEditing::toggleSetsTheFlag()
{
    EditorSession session;
    openLayers(session);
    const QUuid b = layerAt(session, 1).id;
    session.addEffect(LayerEffectKind::stroke);
    session.finishEffectsEditing(true);
    session.toggleEffect(LayerEffectKind::stroke, b);
    QCOMPARE(layerAt(session, 1).effects->stroke->enabled, std::optional(false));
    session.toggleEffect(LayerEffectKind::stroke, b);
    QCOMPARE(layerAt(session, 1).effects->stroke->enabled, std::optional(true));
    session.toggleEffect(LayerEffectKind::innerShadow, b); // absent: nothing
    QCOMPARE(titles(session), (QStringList{"Add Stroke", "Hide Stroke", "Show Stroke"}));
}

// Layer A gets a stroke of 30 and B one of 7 that is still being edited. Copying A's stroke onto B
// closes that editing as kept, then replaces the 7 with 30.
void tst_EffectsEditing::copyKeepsTheTargetsOpenEditing()
{
    EditorSession session;
    openLayers(session);
    const QUuid a = layerAt(session, 0).id;
    const QUuid b = layerAt(session, 1).id;
    session.setActiveLayerID(a);
    session.addEffect(LayerEffectKind::stroke);
    session.changeEffects([](LayerEffects &effects) { effects.stroke->size = 30; });
    session.finishEffectsEditing(true);

    session.selectLayer(b);
    session.addEffect(LayerEffectKind::stroke);
    session.changeEffects([](LayerEffects &effects) { effects.stroke->size = 7; });
    session.copyEffect(LayerEffectKind::stroke, a, b);

    QCOMPARE(titles(session).last(), QStringLiteral("Copy Stroke"));
    // Closing the open editing as a cancel would have left this title in the history.
    QVERIFY(!titles(session).contains(QStringLiteral("Cancel Stroke")));
    QCOMPARE(layerAt(session, 1).effects->stroke->size, 30.0);
    QCOMPARE(session.activeLayerID, std::optional(b));
    // The copied effect stays selected on the target although its editing is closed.
    QCOMPARE(session.selectedEffect(), (LayerEffectSelection{b, LayerEffectKind::stroke}));
    QVERIFY(!session.effectsEditing);
}

// A copy needs a kind that the source has and a different target that is not a group; each refusal
// below breaks one of these conditions.
void tst_EffectsEditing::canCopyEffect()
{
    EditorSession session;
    openLayers(session);
    const QUuid a = layerAt(session, 0).id;
    session.setActiveLayerID(a);
    session.addEffect(LayerEffectKind::stroke);
    session.finishEffectsEditing(true);
    QVERIFY(session.canCopyEffect(LayerEffectKind::stroke, a, layerAt(session, 1).id));
    QVERIFY(!session.canCopyEffect(LayerEffectKind::stroke, a, a));
    QVERIFY(!session.canCopyEffect(LayerEffectKind::stroke, a, layerAt(session, 2).id));
    QVERIFY(!session.canCopyEffect(LayerEffectKind::outerGlow, a, layerAt(session, 1).id));
}

void tst_EffectsEditing::removeWhileEditingRecordsOnlyTheRemoval()
{
    EditorSession session;
    openLayers(session);
    session.addEffect(LayerEffectKind::colorOverlay);
    // No selectEffect call is needed first, because adding an effect also selects it. The removal
    // ends the editing without a cancel entry.
    session.removeSelectedEffect();
    QCOMPARE(titles(session), (QStringList{"Add Color Overlay", "Remove Color Overlay"}));
    QVERIFY(!layerAt(session, 1).effects);
    QVERIFY(!session.effectsEditing);
    QVERIFY(!session.effectSelection);
}

void tst_EffectsEditing::anotherLayerClearsTheSelection()
{
    EditorSession session;
    openLayers(session);
    session.addEffect(LayerEffectKind::stroke);
    session.finishEffectsEditing(true);
    session.selectEffect(LayerEffectKind::stroke, layerAt(session, 1).id, false);
    QVERIFY(session.selectedEffect());
    session.selectLayer(layerAt(session, 0).id);
    // The stored field itself must be cleared; checking selectedEffect() alone would not show
    // whether an old selection was still held.
    QVERIFY(!session.effectSelection);
    QVERIFY(!session.selectedEffect());
}

void tst_EffectsEditing::deleteKeyRemovesTheSelectedEffect()
{
    EditorSession session;
    openLayers(session);
    session.addEffect(LayerEffectKind::stroke);
    session.finishEffectsEditing(true);
    session.selectEffect(LayerEffectKind::stroke, layerAt(session, 1).id, false);
    // With an effect selected, the delete command takes the effect and leaves the layer, so the
    // count stays at 3.
    session.deleteLayerOrMask();
    QCOMPARE(session.document->layers.size(), size_t(3));
    QVERIFY(!layerAt(session, 1).effects);
}

// In a new session these values are already empty, so setting them to nothing must stay silent. An
// empty LayerEffects differs from no value, so storing it does emit, once.
void tst_EffectsEditing::settersEmitOnlyOnChange()
{
    EditorSession session;
    QSignalSpy spy(&session, &EditorSession::changed);
    session.setEffectsEditing(std::nullopt);
    session.setEffectsEditingOriginal(std::nullopt);
    session.dropEffectSelection();
    QCOMPARE(spy.size(), 0);
    session.setEffectsEditingOriginal(LayerEffects());
    QCOMPARE(spy.size(), 1);
}

void tst_EffectsEditing::continuousChangeIsOneEntry()
{
    EditorSession session;
    openLayers(session);
    session.addEffect(LayerEffectKind::dropShadow);
    // The add is already recorded, so this is 1 and the single grouped entry below makes it 2.
    const qsizetype before = titles(session).size();

    // Many changes between begin and finish: one entry; a second begin while open adds nothing.
    session.beginEffectsChange();
    for (int i = 1; i <= 150; ++i)
        session.changeEffects([i](LayerEffects &effects) { effects.shadow->blur = i; });
    session.beginEffectsChange();
    session.changeEffects([](LayerEffects &effects) { effects.shadow->distance = 7; });
    QCOMPARE(titles(session).size(), before); // nothing recorded while it is open
    session.finishEffectsChange();
    QCOMPARE(titles(session).size(), before + 1);
    QCOMPARE(titles(session).last(), QStringLiteral("Edit Drop Shadow"));
    session.undo();
    // One undo takes back both fields, blur from 150 and distance from 7, which shows that the
    // second begin did not split the change.
    QCOMPARE(layerAt(session, 1).effects->shadow->blur, 20.0);
    QCOMPARE(layerAt(session, 1).effects->shadow->distance, 20.0);

    // Cancel finishes an open change first: the change and the cancel are entries of their own.
    session.redo();
    session.beginEffectsChange();
    // The redo brought blur back to 150 and distance to 7, so a blur of 3 is a further change and
    // earns an entry of its own.
    session.changeEffects([](LayerEffects &effects) { effects.shadow->blur = 3; });
    session.finishEffectsEditing(false);
    QVERIFY(!session.effectsChangeOpen);
    // mid(before) skips the title of the add and leaves what the two changes and the cancel
    // recorded.
    QCOMPARE(titles(session).mid(before), (QStringList{"Edit Drop Shadow", "Edit Drop Shadow", "Cancel Drop Shadow"}));
    QVERIFY(!layerAt(session, 1).effects); // the effect added with this editing goes again

    // Without an edited effect nothing opens.
    session.beginEffectsChange();
    QVERIFY(!session.effectsChangeOpen);
    session.finishEffectsChange();
}

// The main function made here starts a plain core application, with no window system. The moc file
// has to be included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_EffectsEditing)
#include "tst_EffectsEditing.moc"
