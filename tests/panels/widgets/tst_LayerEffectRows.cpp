// Effect rows under a layer's row, effect and mask payloads dropped on rows, Alt-drag duplicates
// and the modifier cursors over rows.
#include "panels/LayerRowPayload.h"
#include "panels/widgets/LayerEffectRow.h"
#include "panels/widgets/LayerThumbnailButton.h"
#include "panels/widgets/PanelWidgets.h"
#include "document/UuidString.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QScopeGuard>
#include <QToolButton>
#include <QtTest>

using namespace PanelFixtures;

namespace {

// Returns the layer with one fixed effect for each kind in the list. Each kind fills its own field
// of LayerEffects, so the order of the list doesn't matter and a repeated kind just writes the
// same values again.
ImageLayer withEffects(ImageLayer layer, std::vector<LayerEffectKind> kinds)
{
    LayerEffects effects;
    for (const LayerEffectKind kind : kinds) {
        switch (kind) {
        case LayerEffectKind::stroke:
            effects.stroke = StrokeEffect{std::nullopt, 4, PaletteColor{1, 1, 1}, 1, false};
            break;
        case LayerEffectKind::dropShadow:
            effects.shadow = ShadowEffect{std::nullopt, 90, 20, 20, PaletteColor{0, 0, 0}, 0.5};
            break;
        case LayerEffectKind::outerGlow:
            effects.outerGlow = OuterGlowEffect{std::nullopt, 20, PaletteColor{1, 1, 1}, 0.75};
            break;
        default:
            // qFatal ends the process, so a kind without a case here can't quietly give a test a
            // layer that lacks the effect it asked for.
            qFatal("not used here");
        }
    }
    // Set even when the list of kinds is empty; the layer then carries a default LayerEffects
    // rather than whatever it came with.
    layer.effects = effects;
    return layer;
}

// A pixel layer with an 8 by 8 mask built from one grey value, 0. The mask drag and the mask
// cursor both need a layer whose mask button can be pressed.
ImageLayer masked(const QString &name)
{
    ImageLayer layer = pixels(name);
    layer.mask = LayerMask(LayerMask::assetFrom(TestSupport::solidGrey(8, 8, 0)), true, std::nullopt, true);
    return layer;
}

// Builds a drag payload by hand. The entry and the token go in as raw bytes, unchecked, so a test
// can offer text that a real drag would not write. The caller owns the result.
std::unique_ptr<QMimeData> effectPayload(const QByteArray &entry, const QByteArray &token)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(NativeLayerList::effectType, entry);
    data->setData(NativeLayerList::sourceType, token);
    return data;
}

// Runs drags to their end without a window system, keeping the payload of the last one.
struct CapturedDrags
{
    // The member initialiser reads the runner before the constructor body replaces it, so this
    // holds what the destructor has to put back.
    NativeLayerList::DragRunner saved = NativeLayerList::dragRunner;
    // Null until a drag has run; a later drag replaces the payload of the one before.
    std::unique_ptr<QMimeData> last;
    Qt::DropActions supported;
    int count = 0;

    // The lambda keeps a pointer to this object. The unique_ptr member rules out copying and the
    // declared destructor means no move is generated, so the pointer stays good until the
    // destructor takes the lambda out again.
    CapturedDrags()
    {
        NativeLayerList::dragRunner = [this](QDrag &drag, Qt::DropActions actions, Qt::DropAction) {
            ++count;
            supported = actions;
            // The formats are copied one by one because the QDrag owns its mime data, which goes
            // away with the drag, while the tests read the payload afterwards.
            last = std::make_unique<QMimeData>();
            for (const QString &format : drag.mimeData()->formats())
                last->setData(format, drag.mimeData()->data(format));
            // Reports a drag that no target took. The tests then carry out the drop themselves by
            // handing the kept payload to dropTarget and acceptDrop.
            return Qt::IgnoreAction;
        };
    }
    // The runner is shared by the whole program. Restoring it in the destructor also covers a
    // QVERIFY or QCOMPARE that fails and returns from the test early.
    ~CapturedDrags() { NativeLayerList::dragRunner = saved; }
};

} // namespace

// Each test function shows its own panel, so no layers, selection or history carry over between
// tests. The slots ending in _data fill the table for the slot of the same name without that
// ending, which Qt Test then runs once for each table row.
class tst_LayerEffectRows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rowsGrowTheCell();
    void rowNamesAndTips();
    void clickSelectsDoubleClickEdits();
    void eyeSwitchesAndAltArmsADrag();
    void accessiblePress();
    void effectDragPayload();
    void effectPayloads_data();
    void effectPayloads();
    void effectDropCopies();
    void maskDragAndDrop();
    void maskPayloads_data();
    void maskPayloads();
    void altDragDuplicatesInOrder();
    void clippingCursor();
    void modifierCursors();
};

// A plain row is 52 high and an effect row adds 24: one effect gives 52 + 24 = 76, two give 52 +
// 48 = 100. The cell and the list's row geometry are checked separately because they must agree,
// or the rows below would be covered or leave a hole.
void tst_LayerEffectRows::rowsGrowTheCell()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A"), pixels("B")}, std::nullopt));
    EditorSession &session = shown.session;
    QCOMPARE(shown.cell("A")->height(), 52);
    session.setActiveLayerID(shown.id("A"));
    session.addEffect(LayerEffectKind::dropShadow);
    // The list follows the session on a later turn of the event loop, so sizes are read after
    // settling.
    settle();
    QCOMPARE(shown.cell("A")->height(), 76);
    QCOMPARE(shown.list->rowGeometry(shown.rowOf("A")).height(), 76);
    QCOMPARE(shown.cell("A")->effects().size(), size_t(1));
    LayerEffectRow *first = shown.cell("A")->effects().front();
    // The effect row starts right under the layer's own 52 pixels, without a gap, and takes the
    // full width of the cell.
    QCOMPARE(first->geometry(), QRect(0, 52, shown.cell("A")->width(), 24));

    // Editing of the shadow is finished before the stroke is added. The stroke comes second here
    // but must come out as row 0, which shows that the rows don't follow the order of adding.
    session.finishEffectsEditing(true);
    session.addEffect(LayerEffectKind::stroke);
    settle();
    QCOMPARE(shown.cell("A")->height(), 100);
    QCOMPARE(shown.list->rowGeometry(shown.rowOf("A")).height(), 100);
    QCOMPARE(shown.cell("A")->effects().size(), size_t(2));
    QCOMPARE(shown.cell("A")->effects()[0]->effectKind(), LayerEffectKind::stroke); // kind order
    QCOMPARE(shown.cell("A")->effects()[1]->effectKind(), LayerEffectKind::dropShadow);
    // The row below starts after the taller one.
    QCOMPARE(shown.list->rowGeometry(shown.rowOf("A")).top(),
             shown.list->rowGeometry(shown.rowOf("B")).bottom() + 1 + LayerRowGeometry::spacing);

    // The same kinds keep their rows.
    QPointer<LayerEffectRow> kept = shown.cell("A")->effects()[0];
    // Toggling changes whether the stroke is enabled, not which kinds the layer has, so the
    // existing widget must be updated in place.
    session.toggleEffect(LayerEffectKind::stroke, shown.id("A"));
    settle();
    // A QPointer turns null when its object is deleted, so this fails if the row was rebuilt, even
    // if a new row landed at the same address.
    QVERIFY(kept);
    QCOMPARE(shown.cell("A")->effects()[0], kept.data());
}

// Checks the texts of an effect row, which follow the kind and whether it is enabled, and then how
// the name gives way as the row narrows.
void tst_LayerEffectRows::rowNamesAndTips()
{
    ShownPanel shown;
    QVERIFY(shown.show({withEffects(pixels("A"), {LayerEffectKind::dropShadow})}, std::nullopt));
    LayerEffectRow *row = shown.cell("A")->effects().front();
    QCOMPARE(row->objectName(), QStringLiteral("layerEffectRow"));
    QCOMPARE(row->toolTip(), QStringLiteral("Click to select; double-click to edit; Alt-drag to copy drop shadow"));
    QCOMPARE(row->accessibleName(), QStringLiteral("Drop Shadow effect"));
    QCOMPARE(row->eye()->objectName(), QStringLiteral("effectEye"));
    QCOMPARE(row->eye()->accessibleName(), QStringLiteral("Hide Drop Shadow"));
    QCOMPARE(row->name()->text(), QStringLiteral("Drop Shadow"));
    QCOMPARE(row->eye()->geometry().topLeft(), QPoint(38, 1));

    // The row pointer is used on after the toggle without being fetched again; this rests on rows
    // being kept while the kinds stay the same.
    shown.session.toggleEffect(LayerEffectKind::dropShadow, shown.id("A"));
    settle();
    QCOMPARE(row->eye()->accessibleName(), QStringLiteral("Show Drop Shadow"));
    // The placeholder role greys the name of a switched-off effect, and it follows the palette
    // because a role is set rather than a fixed colour.
    QCOMPARE(row->name()->foregroundRole(), QPalette::PlaceholderText);

    // Narrow rows elide the name, and leave no width when no room is left.
    row->resize(90, 24);
    // U+2026 is the ellipsis character. The eye already starts at x = 38, so a row 90 wide has too
    // little room left for "Drop Shadow".
    QVERIFY(row->name()->text().endsWith(QChar(0x2026)));
    row->resize(60, 24);
    // At 60 the room for the name is used up; the width must stop at 0 and not go negative.
    QCOMPARE(row->name()->width(), 0);
}

// A single click selects the effect and makes its layer active; a double click also opens it for
// editing. B is made active first, so that A becoming active can be put down to the click.
void tst_LayerEffectRows::clickSelectsDoubleClickEdits()
{
    ShownPanel shown;
    QVERIFY(shown.show({withEffects(pixels("A"), {LayerEffectKind::dropShadow}), pixels("B")}, std::nullopt));
    EditorSession &session = shown.session;
    session.setActiveLayerID(shown.id("B"));
    LayerEffectRow *row = shown.cell("A")->effects().front();
    // The point (120, 12) is halfway down the 24-pixel row and to the right of the eye, so the
    // press reaches the row itself.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(120, 12));
    QCOMPARE(session.selectedEffect(), (LayerEffectSelection{shown.id("A"), LayerEffectKind::dropShadow}));
    QCOMPARE(session.activeLayerID, std::optional(shown.id("A")));
    QVERIFY(!session.effectsEditing);
    // The focus goes to the list and not to the effect row, so that keys pressed next still reach
    // the list.
    QVERIFY(shown.list->hasFocus());
    // QTest::mouseDClick also sends the plain press and release that come before a real double
    // click, so selecting runs here first and must not get in the way of editing.
    QTest::mouseDClick(row, Qt::LeftButton, {}, QPoint(120, 12));
    QCOMPARE(session.effectsEditing, (LayerEffectSelection{shown.id("A"), LayerEffectKind::dropShadow}));
}

// A plain click on the eye switches the effect and is recorded in the history. With Alt held the
// eye leaves the press to the row, which could start a drag from there.
void tst_LayerEffectRows::eyeSwitchesAndAltArmsADrag()
{
    ShownPanel shown;
    QVERIFY(shown.show({withEffects(pixels("A"), {LayerEffectKind::dropShadow})}, std::nullopt));
    EditorSession &session = shown.session;
    LayerEffectRow *row = shown.cell("A")->effects().front();
    QTest::mouseClick(row->eye(), Qt::LeftButton);
    QVERIFY(!named(session, "A").effects->isEnabled(LayerEffectKind::dropShadow));
    QCOMPARE(titles(session).last(), QStringLiteral("Hide Drop Shadow"));

    // Alt on the eye goes to the row: a release without a move selects the effect.
    CapturedDrags drags;
    // The number of history entries is noted before the Alt-click, so that an unchanged number
    // shows the eye did not switch the effect a second time.
    const size_t before = session.history.undoEntries().size();
    QTest::mouseClick(row->eye(), Qt::LeftButton, Qt::AltModifier, QPoint(5, 5));
    QCOMPARE(session.history.undoEntries().size(), before);
    QCOMPARE(session.selectedEffect(), (LayerEffectSelection{shown.id("A"), LayerEffectKind::dropShadow}));
    // The pointer never moved, so the press must not have become a drag. Had one started, the
    // captured runner would have counted it instead of waiting on the window system.
    QCOMPARE(drags.count, 0);
}

// Drives an effect row the way assistive technology does: through its accessible interface, with
// no mouse events.
void tst_LayerEffectRows::accessiblePress()
{
    ShownPanel shown;
    QVERIFY(shown.show({withEffects(pixels("A"), {LayerEffectKind::outerGlow})}, std::nullopt));
    LayerEffectRow *row = shown.cell("A")->effects().front();
    // The factory must return null for a class name it doesn't serve. Qt asks the installed
    // factories in turn, and an answer here would claim widgets of other classes.
    QCOMPARE(effectRowAccessible(QStringLiteral("LayerEffectRowX"), row), nullptr);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(row);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Grouping);
    QAccessibleActionInterface *actions = accessible->actionInterface();
    QVERIFY(actions);
    QCOMPARE(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    // An action name the row doesn't know must leave the selection alone. This is checked before
    // the press, while nothing is selected yet.
    actions->doAction(QStringLiteral("nonsense"));
    QVERIFY(!shown.session.selectedEffect());
    // The press action gives the same selection as a mouse click on the row.
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(shown.session.selectedEffect(), (LayerEffectSelection{shown.id("A"), LayerEffectKind::outerGlow}));
}

// Alt-dragging an effect row offers a copy and nothing else. The payload names the layer and the
// effect as "id:Drop Shadow", and the list can read the pair back from it.
void tst_LayerEffectRows::effectDragPayload()
{
    ShownPanel shown;
    QVERIFY(shown.show({withEffects(pixels("A"), {LayerEffectKind::dropShadow}), pixels("B")}, std::nullopt));
    CapturedDrags drags;
    LayerEffectRow *row = shown.cell("A")->effects().front();
    // Three times the start distance is well past the threshold, whatever the platform sets. With
    // a distance of 10 the move goes from x = 120 to 150.
    const int far = 3 * QApplication::startDragDistance();
    QTest::mousePress(row, Qt::LeftButton, Qt::AltModifier, QPoint(120, 12));
    // Built by hand because QTest::mouseMove takes no modifiers, and this move must carry Alt. For
    // a move, the button that caused the event is NoButton, while the held buttons list the left
    // one.
    QMouseEvent move(QEvent::MouseMove, QPointF(120 + far, 12), row->mapToGlobal(QPointF(120 + far, 12)),
                     Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
    QApplication::sendEvent(row, &move);
    // The captured runner returns at once, so the whole drag has already come and gone inside
    // sendEvent.
    QCOMPARE(drags.count, 1);
    QCOMPARE(drags.supported, Qt::DropActions(Qt::CopyAction));
    QCOMPARE(drags.last->data(NativeLayerList::effectType), (uuidString(shown.id("A")) + ":Drop Shadow").toUtf8());
    QCOMPARE(shown.list->draggedEffect(*drags.last),
             (std::optional<std::pair<QUuid, LayerEffectKind>>{{shown.id("A"), LayerEffectKind::dropShadow}}));
}

// The entries use placeholders because ids exist only once the layers are made; effectPayloads
// puts the real ones in. The table shows how strict the format is: the id may be in lower case,
// but the name must match exactly, with one colon and no braces or padding.
void tst_LayerEffectRows::effectPayloads_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("ownToken");
    QTest::addColumn<bool>("target");
    QTest::newRow("valid") << "<A>:Drop Shadow" << true << true;
    QTest::newRow("lower-case id") << "<a>:Drop Shadow" << true << true;
    QTest::newRow("lower-case name") << "<A>:drop shadow" << true << false;
    // The entry is the same as in the valid row; the foreign token alone must make the list refuse
    // it.
    QTest::newRow("another list") << "<A>:Drop Shadow" << false << false;
    QTest::newRow("no colon") << "<A>Drop Shadow" << true << false;
    QTest::newRow("two colons") << "<A>:Drop Shadow:" << true << false;
    QTest::newRow("braced id") << "{<A>}:Drop Shadow" << true << false;
    QTest::newRow("padded name") << "<A>: Drop Shadow" << true << false;
    // Stroke is a real effect name, so this entry can be read, but layer A has just a drop shadow
    // and there is nothing to copy.
    QTest::newRow("effect it lacks") << "<A>:Stroke" << true << false;
    QTest::newRow("gone layer") << "<gone>:Drop Shadow" << true << false;
    QTest::newRow("empty") << "" << true << false;
}

// Asks the list for a drop target over B and compares the answer with the table. A refused payload
// is also pushed through acceptDrop, which must turn it down by itself and leave the history
// empty.
void tst_LayerEffectRows::effectPayloads()
{
    QFETCH(QString, entry);
    QFETCH(bool, ownToken);
    QFETCH(bool, target);
    ShownPanel shown;
    QVERIFY(shown.show({withEffects(pixels("A"), {LayerEffectKind::dropShadow}), pixels("B")}, std::nullopt));
    const QString id = uuidString(shown.id("A"));
    // QString::replace is case-sensitive by default, so "<A>" and "<a>" stay two separate
    // placeholders.
    entry.replace(QStringLiteral("<A>"), id).replace(QStringLiteral("<a>"), id.toLower());
    entry.replace(QStringLiteral("<gone>"), uuidString(QUuid::createUuid()));
    // The list's own token is taken from the payload of an ordinary layer drag. Otherwise a fresh
    // random id stands for a different list.
    const QByteArray token = ownToken ? shown.list->dragData(*shown.cell("B"))->data(NativeLayerList::sourceType)
                                      : QUuid::createUuid().toString().toUtf8();
    const auto data = effectPayload(entry.toUtf8(), token);
    const QPoint overB = shown.listPoint("B", 20);
    const std::optional<LayerDropTarget> found = shown.list->dropTarget(*data, Qt::CopyAction, overB);
    QCOMPARE(found.has_value(), target);
    if (target) {
        // The effect goes to the layer of the row found. B is a plain layer, so intoGroup here
        // means onto the row, not into a folder.
        QCOMPARE(found->row, shown.rowOf("B"));
        QVERIFY(found->intoGroup);
        QVERIFY(found->duplicates);
        // Onto its own layer: no target.
        QVERIFY(!shown.list->dropTarget(*data, Qt::CopyAction, shown.listPoint("A", 20)));
    } else {
        QVERIFY(!shown.list->acceptDrop(*data, Qt::CopyAction, overB));
        QCOMPARE(shown.session.history.undoEntries().size(), size_t(0));
    }
}

// Follows an accepted drop to its results: B gains the effect, the history gains exactly one
// entry, and after settling B's cell has grown by one effect row, 52 + 24 = 76.
void tst_LayerEffectRows::effectDropCopies()
{
    ShownPanel shown;
    QVERIFY(shown.show({withEffects(pixels("A"), {LayerEffectKind::dropShadow}), pixels("B")}, std::nullopt));
    const QByteArray token = shown.list->dragData(*shown.cell("B"))->data(NativeLayerList::sourceType);
    const auto data = effectPayload((uuidString(shown.id("A")) + ":Drop Shadow").toUtf8(), token);
    QVERIFY(shown.list->acceptDrop(*data, Qt::CopyAction, shown.listPoint("B", 20)));
    QVERIFY(named(shown.session, "B").effects->contains(LayerEffectKind::dropShadow));
    QCOMPARE(titles(shown.session), QStringList{"Copy Drop Shadow"});
    settle();
    QCOMPARE(shown.cell("B")->height(), 76);
}

// Drags A's mask from its thumbnail onto B, using the captured payload for the drop, so the format
// written by the drag and the one read by the drop are tested against each other.
void tst_LayerEffectRows::maskDragAndDrop()
{
    ShownPanel shown;
    QVERIFY(shown.show({masked("A"), pixels("B")}, std::nullopt));
    CapturedDrags drags;
    LayerThumbnailButton *mask = shown.cell("A")->maskButton();
    const int far = 3 * QApplication::startDragDistance();
    QTest::mousePress(mask, Qt::LeftButton, Qt::AltModifier, QPoint(5, 5));
    // The move carries no Alt, unlike the press before it, so here the drag has to start on the
    // strength of the press.
    QTest::mouseMove(mask, QPoint(5 + far, 5));
    QTest::mouseRelease(mask, Qt::LeftButton, Qt::AltModifier, QPoint(5 + far, 5));
    QCOMPARE(drags.count, 1);
    QCOMPARE(drags.supported, Qt::DropActions(Qt::CopyAction));
    // A mask payload is the layer's id alone. Unlike an effect payload it carries no source token.
    QCOMPARE(drags.last->formats(), QStringList{NativeLayerList::maskType});
    QCOMPARE(drags.last->data(NativeLayerList::maskType), uuidString(shown.id("A")).toUtf8());

    const QPoint overB = shown.listPoint("B", 20);
    const std::optional<LayerDropTarget> target = shown.list->dropTarget(*drags.last, Qt::CopyAction, overB);
    QVERIFY(target);
    QCOMPARE(target->row, shown.rowOf("B"));
    QVERIFY(shown.list->acceptDrop(*drags.last, Qt::CopyAction, overB));
    QVERIFY(named(shown.session, "B").mask);
    QCOMPARE(named(shown.session, "B").mask->image, named(shown.session, "A").mask->image);
    // One entry, so a single undo takes the copied mask away again.
    QCOMPARE(shown.session.history.undoEntries().size(), size_t(1));
    settle();
    QVERIFY(shown.cell("B")->maskButton()->isVisible());
}

// The mask entry has to be the bare id of a layer that is in the document and has a mask. "<B>"
// stands for an existing layer without one.
void tst_LayerEffectRows::maskPayloads_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("target");
    QTest::newRow("valid") << "<A>" << true;
    QTest::newRow("braced") << "{<A>}" << false;
    QTest::newRow("gone layer") << "<gone>" << false;
    QTest::newRow("no mask") << "<B>" << false;
    QTest::newRow("text") << "mask" << false;
}

// The target is C, which is never the source. For "<B>" the refusal therefore comes from the
// missing mask and not from dropping a layer's mask on itself.
void tst_LayerEffectRows::maskPayloads()
{
    QFETCH(QString, entry);
    QFETCH(bool, target);
    ShownPanel shown;
    QVERIFY(shown.show({masked("A"), pixels("B"), pixels("C")}, std::nullopt));
    entry.replace(QStringLiteral("<A>"), uuidString(shown.id("A"))).replace(QStringLiteral("<B>"), uuidString(shown.id("B")));
    entry.replace(QStringLiteral("<gone>"), uuidString(QUuid::createUuid()));
    QMimeData data;
    data.setData(NativeLayerList::maskType, entry.toUtf8());
    QCOMPARE(shown.list->dropTarget(data, Qt::CopyAction, shown.listPoint("C", 20)).has_value(), target);
}

// Alt-dragging one row of a selection copies the whole selection. The rows run Top, B, A, Bottom
// from the top down, while stack lists the layers from the bottom up.
void tst_LayerEffectRows::altDragDuplicatesInOrder()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("Bottom"), pixels("A"), pixels("B"), pixels("Top")}, std::nullopt));
    EditorSession &session = shown.session;
    // B is made the active layer and is also the row that gets dragged; A comes along because it
    // is selected.
    session.selectLayers({shown.id("A"), shown.id("B")}, shown.id("B"));
    CapturedDrags drags;
    const int far = 3 * QApplication::startDragDistance();
    LayerCell *cell = shown.cell("B");
    QTest::mousePress(cell, Qt::LeftButton, Qt::AltModifier, QPoint(150, 20));
    QMouseEvent move(QEvent::MouseMove, QPointF(150, 20 + far), cell->mapToGlobal(QPointF(150, 20 + far)),
                     Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
    QApplication::sendEvent(cell, &move);
    QCOMPARE(drags.count, 1);
    QCOMPARE(drags.supported, Qt::DropActions(Qt::CopyAction));

    // Dropped on the upper half of "Top": copies of A and B above it, in their order.
    const QPoint aboveTop = shown.listPoint("Top", 5);
    const std::optional<LayerDropTarget> target = shown.list->dropTarget(*drags.last, Qt::CopyAction, aboveTop);
    QVERIFY(target);
    QVERIFY(target->duplicates);
    QVERIFY(shown.list->acceptDrop(*drags.last, Qt::CopyAction, aboveTop));
    QCOMPARE(stack(session), (QStringList{"Bottom", "A", "B", "Top", "A copy", "B copy"}));
    QCOMPARE(titles(session), QStringList{"Duplicate Layers"});
    // Both copies were made as one history entry, so one undo has to remove the two together.
    session.undo();
    QCOMPARE(stack(session), (QStringList{"Bottom", "A", "B", "Top"}));
}

// Alt near the lower edge of a row shows the clipping cursor: the minus picture when the layer is
// already clipped, the plus picture when a click would clip it. The bottom layer gets the plain
// arrow.
void tst_LayerEffectRows::clippingCursor()
{
    ImageLayer clipped = pixels("Clipped");
    ShownPanel shown;
    QVERIFY(shown.show({pixels("Base"), clipped}, std::nullopt));
    EditorSession &session = shown.session;
    session.setActiveLayerID(shown.id("Clipped"));
    session.toggleClippingMask(shown.id("Clipped"));
    QVERIFY(named(session, "Clipped").maskSourceID);
    settle();
    // 47 of the 52 pixels down is close enough to the lower edge to count as the clipping zone.
    const QPoint bottom = shown.listPoint("Clipped", 47);
    const double ratio = shown.list->devicePixelRatioF();
    const QCursor cursor = shown.list->cursorFor(bottom, Qt::AltModifier);
    QCOMPARE(cursor.shape(), Qt::BitmapCursor);
    QCOMPARE(cursor.hotSpot(), QPoint(3, 3));
    // The pictures are compared at the list's own pixel ratio, because on a scaled screen a
    // picture drawn for ratio 1 would have another size.
    QCOMPARE(cursor.pixmap().toImage(), NativeLayerList::clippingCursor(true, ratio).pixmap().toImage());
    // Guards the comparison above: if both pictures were the same, it would pass with the wrong
    // badge.
    QVERIFY(cursor.pixmap().toImage() != NativeLayerList::clippingCursor(false, ratio).pixmap().toImage());
    // The minus badge: white at its left end, and no vertical bar at the badge's top.
    const QImage picture = NativeLayerList::clippingCursor(true, 1).pixmap().toImage();
    // Drawn at ratio 1, so that the pixel positions below hold on a scaled screen too.
    QCOMPARE(picture.size(), QSize(30, 28));
    QVERIFY(qRed(picture.pixel(24, 12)) > 140);
    QVERIFY(qRed(picture.pixel(25, 10)) < 60);
    const QImage plus = NativeLayerList::clippingCursor(false, 1).pixmap().toImage();
    // The same pixel that was dark in the minus picture is light here, as the plus has an upright
    // bar there.
    QVERIFY(qRed(plus.pixel(25, 10)) > 140);

    QCOMPARE(shown.list->cursorFor(bottom, Qt::NoModifier).shape(), Qt::ArrowCursor);
    // The bottom layer has nothing to be clipped to.
    QVERIFY(!session.canToggleClippingMask(shown.id("Base")));
    QCOMPARE(shown.list->cursorFor(shown.listPoint("Base", 47), Qt::AltModifier).shape(), Qt::ArrowCursor);
}

// Checks which cursor each part of a row gets for Alt and for Ctrl. cursorFor takes the point and
// the modifiers as arguments, so no real pointer or key is needed.
void tst_LayerEffectRows::modifierCursors()
{
    ShownPanel shown;
    QVERIFY(shown.show({masked("A")}, std::nullopt));
    LayerCell *cell = shown.cell("A");
    // A widget's geometry is in its parent's coordinates, so this is right for direct children of
    // the cell; deeper ones would need mapping from their own parent.
    const auto atChild = [&](const QWidget *child) {
        return cell->mapTo(shown.list, child->geometry().center());
    };
    // High enough in the row to stay out of the clipping zone, and to the right of the thumbnails.
    const QPoint name = cell->mapTo(shown.list, QPoint(200, 15));
    QCOMPARE(shown.list->cursorFor(name, Qt::AltModifier).shape(), Qt::BitmapCursor); // the drawn copy cursor
    QCOMPARE(shown.list->cursorFor(atChild(cell->imageButton()), Qt::ControlModifier).shape(), Qt::BitmapCursor); // load selection
    // Ctrl changes the cursor over the thumbnail but not over the name.
    QCOMPARE(shown.list->cursorFor(name, Qt::ControlModifier).shape(), Qt::ArrowCursor);
    const QCursor mask = shown.list->cursorFor(atChild(cell->maskButton()), Qt::AltModifier);
    QCOMPARE(mask.shape(), Qt::BitmapCursor);
    QCOMPARE(mask.pixmap().toImage(), NativeLayerList::showMaskCursor(shown.list->devicePixelRatioF()).pixmap().toImage());
    QCOMPARE(shown.list->cursorFor(QPoint(5, 590), Qt::AltModifier).shape(), Qt::ArrowCursor); // below the rows
}

// Qt Test's main creates the application and runs the slots. The class is declared in this .cpp,
// so its moc output has to be included below or its meta-object code would be missing at link
// time.
QTEST_MAIN(tst_LayerEffectRows)
#include "tst_LayerEffectRows.moc"
