// The layers panel as the content view shows it: header, empty page, footer, and the commands
// that are not built yet staying inert.
#include "filters/widgets/LevelsSheet.h"
#include "panels/widgets/EyeSwipeButton.h"
#include "panels/widgets/LayerColumn.h"
#include "panels/widgets/LayerThumbnailButton.h"
#include "panels/widgets/PanelWidgets.h"
#include "document/UuidString.h"

#include <QDrag>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

using namespace PanelFixtures;

namespace {

// The result is null when no tool button has that object name, and callers use it unchecked, so
// the names passed here must match the ones the panel sets.
QToolButton *button(const LayersPanel &panel, const char *name)
{
    return panel.findChild<QToolButton *>(QString::fromLatin1(name));
}

QString labelText(const LayersPanel &panel, const char *name)
{
    const QLabel *label = panel.findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}

// Relies on the page order inside layersBody: index 1 is the empty page. Moving the pages around
// means changing this too.
bool showsEmptyPage(const LayersPanel &panel)
{
    return panel.findChild<QStackedWidget *>(QStringLiteral("layersBody"))->currentIndex() == 1;
}

// Everything a seam could change by mistake.
struct Observed
{
    NavigationTool tool;
    QSet<QUuid> selected;
    std::optional<QUuid> active;
    bool maskSelected;
    bool hasSelection;
    std::optional<QUuid> renaming;
    std::optional<QUuid> adjustmentEditing;
    size_t historySize;
    QStringList stack;

    // The defaulted comparison goes through every member, so a field added above is compared
    // without further work, provided observe() fills it.
    friend bool operator==(const Observed &, const Observed &) = default;
};

// The values are matched to Observed by position, so their order must follow the order of its
// fields. A session with no document counts as having no selection.
Observed observe(const EditorSession &session)
{
    return {session.tool,
            session.selectedLayerIDs,
            session.activeLayerID,
            session.isMaskSelected,
            session.document && session.document->selection.has_value(),
            session.renamingLayerID,
            session.adjustmentEditingID,
            session.history.undoEntries().size(),
            stack(session)};
}

} // namespace

// Each slot shows its own panel with its own session. The one static that is replaced,
// NativeLayerList::dragRunner, is put back by a scope guard, so the slots stay independent of each
// other.
class tst_LayersPanel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void noDocument();
    void noLayers();
    void countIncludesFoldersAndCollapsedContent();
    void footerTips();
    void footerCommands();
    void footerMenus();
    void iconsFollowThePalette();
    void seamsStayInert();
    void adjustmentLayersOpenTheirEditors();
};

// The panel must keep its fixed width and show the empty page. The hint differs from the one in
// noLayers(), where a document exists but its last layer is gone.
void tst_LayersPanel::noDocument()
{
    ShownPanel shown;
    QVERIFY(shown.show({}, std::nullopt, false));
    const LayersPanel &panel = *shown.panel;
    QCOMPARE(panel.objectName(), QStringLiteral("layersPanel"));
    QCOMPARE(panel.width(), 252);
    QCOMPARE(panel.sizeHint().width(), 252);
    QCOMPARE(labelText(panel, "layerCount"), QStringLiteral("0"));
    QVERIFY(showsEmptyPage(panel));
    QCOMPARE(labelText(panel, "noLayersHint"), QStringLiteral("Create a canvas or import an image."));
    // The title is searched for by its text among all labels, and it must also be visible, since a
    // label on a hidden page would match the text as well.
    bool saysNoLayers = false;
    for (const QLabel *label : panel.findChildren<QLabel *>())
        saysNoLayers = saysNoLayers || (label->text() == QStringLiteral("No layers yet") && label->isVisible());
    QVERIFY(saysNoLayers);
    // The blank layer button is in this list too: it is off here but on in noLayers(). The name is
    // passed as the message, so a failure says which button was enabled.
    for (const char *name : {"addBlankLayer", "groupLayers", "layerEffects", "addAdjustment", "deleteLayer"})
        QVERIFY2(!button(panel, name)->isEnabled(), name);
}

// The empty state is reached by deleting the only layer, which leaves the document open. The page
// is checked before the deletion as well, so the test sees it change.
void tst_LayersPanel::noLayers()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("Only")}, std::nullopt));
    QVERIFY(!showsEmptyPage(*shown.panel));
    shown.session.setActiveLayerID(shown.id("Only"));
    shown.session.deleteActiveLayer();
    settle();
    QCOMPARE(labelText(*shown.panel, "layerCount"), QStringLiteral("0"));
    QVERIFY(showsEmptyPage(*shown.panel));
    QCOMPARE(labelText(*shown.panel, "noLayersHint"), QStringLiteral("Import an image or add a blank layer."));
    QVERIFY(button(*shown.panel, "addBlankLayer")->isEnabled());
    QVERIFY(!button(*shown.panel, "deleteLayer")->isEnabled());
}

void tst_LayersPanel::countIncludesFoldersAndCollapsedContent()
{
    // The folder is made first because its id is needed as the parent of A and B.
    const ImageLayer group = folder("Folder");
    ShownPanel shown;
    // Layers are given from the bottom up, a folder after its contents, while rowNames() reads
    // from the top down.
    QVERIFY(shown.show({blank("A", group.id), blank("B", group.id), group, blank("Top")}));
    QCOMPARE(labelText(*shown.panel, "layerCount"), QStringLiteral("4"));
    // Collapsing hides A and B, so the rows drop from four to two while the count stays at 4: two
    // children, the folder and Top.
    shown.session.toggleGroupExpansion(group.id);
    settle();
    QCOMPARE(shown.rowNames(), (QStringList{"Top", "Folder"}));
    QCOMPARE(labelText(*shown.panel, "layerCount"), QStringLiteral("4"));
}

void tst_LayersPanel::footerTips()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A"), pixels("B")}, std::nullopt));
    const LayersPanel &panel = *shown.panel;
    QCOMPARE(button(panel, "addBlankLayer")->toolTip(), QStringLiteral("New blank layer (Ctrl+Shift+N)"));
    QCOMPARE(button(panel, "addBlankLayer")->accessibleName(), QStringLiteral("New blank layer"));
    QCOMPARE(button(panel, "groupLayers")->toolTip(), QStringLiteral("Group selected layers (Ctrl+G)"));
    QCOMPARE(button(panel, "groupLayers")->accessibleName(), QStringLiteral("New folder"));
    QCOMPARE(button(panel, "layerEffects")->toolTip(), QStringLiteral("Add layer effect"));
    QCOMPARE(button(panel, "addAdjustment")->toolTip(), QStringLiteral("New adjustment layer"));
    QCOMPARE(button(panel, "addBlankLayer")->size(), QSize(32, 40));

    shown.session.setActiveLayerID(shown.id("A"));
    QCOMPARE(button(panel, "deleteLayer")->toolTip(), QStringLiteral("Delete selected layer"));
    QCOMPARE(button(panel, "deleteLayer")->accessibleName(), QStringLiteral("Delete selected layer"));
    QVERIFY(button(panel, "deleteLayer")->isEnabled());
    // With two layers selected both the tip and the accessible name turn plural. They are compared
    // at once, so the footer must update as the selection changes.
    shown.session.selectLayers({shown.id("A"), shown.id("B")}, shown.id("B"));
    QCOMPARE(button(panel, "deleteLayer")->toolTip(), QStringLiteral("Delete selected layers"));
    QCOMPARE(button(panel, "deleteLayer")->accessibleName(), QStringLiteral("Delete selected layers"));
}

void tst_LayersPanel::footerCommands()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A"), pixels("B")}, std::nullopt));
    // B is active, so the new layer lands directly above it, at the end of the bottom-up list.
    shown.session.setActiveLayerID(shown.id("B"));
    QTest::mouseClick(button(*shown.panel, "addBlankLayer"), Qt::LeftButton);
    QCOMPARE(stack(shown.session), (QStringList{"A", "B", "Layer 1"}));
    QCOMPARE(titles(shown.session).last(), QStringLiteral("New Blank Layer"));

    // Layer 1 is left out of the selection on purpose: it must stay outside the folder and survive
    // the deletion below.
    shown.session.selectLayers({shown.id("A"), shown.id("B")}, shown.id("B"));
    QTest::mouseClick(button(*shown.panel, "groupLayers"), Qt::LeftButton);
    QCOMPARE(titles(shown.session).last(), QStringLiteral("Group Layers"));
    // Entries inside a folder carry its name after a slash, so exactly two matches means that A
    // and B both moved in.
    QCOMPARE(stack(shown.session).filter("/Folder 1").size(), 2);

    QTest::mouseClick(button(*shown.panel, "deleteLayer"), Qt::LeftButton); // the active folder
    // Deleting the folder takes its contents with it: of the four entries, only Layer 1 is left.
    QCOMPARE(stack(shown.session), QStringList{"Layer 1"});
    settle();
    QCOMPARE(shown.rowNames(), QStringList{"Layer 1"});
    QCOMPARE(labelText(*shown.panel, "layerCount"), QStringLiteral("1"));
}

void tst_LayersPanel::footerMenus()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A")}));
    QStringList effects;
    for (const QAction *action : button(*shown.panel, "layerEffects")->menu()->actions())
        effects << action->text();
    // The order counts as well as the names, because actions are picked by index further down.
    QCOMPARE(effects, (QStringList{"Stroke…", "Drop Shadow…", "Color Overlay…", "Inner Shadow…", "Outer Glow…",
                                   "Inner Glow…"}));
    QStringList adjustments;
    for (const QAction *action : button(*shown.panel, "addAdjustment")->menu()->actions())
        adjustments << action->text();
    QCOMPARE(adjustments.size(), 12);
    // Qt takes a single & in an action's text as the shortcut marker, so a literal one has to be
    // doubled.
    QCOMPARE(adjustments[10], QStringLiteral("Black && White")); // shows "Black & White"
    QCOMPARE(button(*shown.panel, "addAdjustment")->popupMode(), QToolButton::InstantPopup);

    // A chosen effect is added to the active layer and opened.
    shown.session.setActiveLayerID(shown.id("A"));
    // Index 1 is Drop Shadow in the list compared above. Triggering the action directly avoids
    // opening the popup menu.
    button(*shown.panel, "layerEffects")->menu()->actions().at(1)->trigger();
    QVERIFY(shown.session.activeEffects().contains(LayerEffectKind::dropShadow));
    QVERIFY(shown.session.effectsEditing);
}

// The icon is a pixmap drawn in a palette colour, so it does not recolour by itself. The test
// changes that colour and expects a new pixmap that contains it.
void tst_LayersPanel::iconsFollowThePalette()
{
    ShownPanel shown;
    QVERIFY(shown.show({}, std::nullopt, false));
    QLabel *picture = nullptr;
    for (QLabel *label : shown.panel->findChildren<QLabel *>()) {
        if (!label->pixmap().isNull())
            picture = label;
    }
    QVERIFY(picture);
    // A pixmap's cache key changes when its contents are replaced or altered, which makes it a
    // cheap sign that the icon was drawn again.
    const qint64 before = picture->pixmap().cacheKey();
    QPalette palette = shown.panel->palette();
    palette.setColor(QPalette::PlaceholderText, Qt::red);
    shown.panel->setPalette(palette);
    // Polled rather than compared once, so the redraw may come through the event loop.
    QTRY_VERIFY(picture->pixmap().cacheKey() != before);
    const QImage drawn = picture->pixmap().toImage();
    // One fully opaque pixel of pure red is enough. Smoothed edge pixels are partly transparent,
    // for example alpha 128, and are passed over. Both loops stop at the first hit.
    bool red = false;
    for (int y = 0; y < drawn.height() && !red; ++y)
        for (int x = 0; x < drawn.width() && !red; ++x)
            red = qAlpha(drawn.pixel(x, y)) == 255 && qRed(drawn.pixel(x, y)) == 255 && qGreen(drawn.pixel(x, y)) == 0;
    QVERIFY(red);
}

// Editors are opened in three ways: from the footer menu, by double-clicking a thumbnail, and
// straight through the session while the panel is hidden. Each edit is ended before the next one
// starts.
void tst_LayersPanel::adjustmentLayersOpenTheirEditors()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A"), pixels("B")}));
    EditorSession &session = shown.session;
    session.setActiveLayerID(shown.id("A"));
    settle();

    // The footer menu adds the kind above the active layer and its editor opens on what lies
    // below.
    QAction *curves = button(*shown.panel, "addAdjustment")->menu()->actions().at(2);
    // Confirms that index 2 really is Curves before it is triggered, so a reordered menu fails
    // here and not in a confusing place later.
    QCOMPARE(curves->text(), QStringLiteral("Curves"));
    curves->trigger();
    QCOMPARE(stack(session), (QStringList{"A", "Curves", "B"}));
    QCOMPARE(titles(session), QStringList{"New Curves Adjustment"});
    // The editor opens asynchronously. adjustmentEditingOriginal is the sign that it is ready, so
    // filterEdit is only read after this wait.
    QTRY_VERIFY_WITH_TIMEOUT(session.adjustmentEditingOriginal.has_value(), 20000);
    QCOMPARE(session.filterEdit->kind, FilterKind::curves);
    QCOMPARE(session.filterEdit->source.image().size(), QSize(1000, 1000));
    // No second adjustment can be added from the footer while one is being edited; cancelling the
    // edit turns the button on again.
    QVERIFY(!button(*shown.panel, "addAdjustment")->isEnabled());
    session.cancelFilter();
    settle();
    QVERIFY(button(*shown.panel, "addAdjustment")->isEnabled());
    // Cancelling ends the edit but keeps the layer: Curves is still in the stack compared below.
    QVERIFY(!session.adjustmentEditingID);

    // Levels opens the Levels edit, its sheet naming the underlying pixels and its histogram
    // counted from the composite below (the layers' one colour).
    session.setActiveLayerID(shown.id("A"));
    button(*shown.panel, "addAdjustment")->menu()->actions().at(1)->trigger();
    // A was made active again, so Levels goes directly above it and ends up beneath the Curves
    // layer added earlier.
    QCOMPARE(stack(session), (QStringList{"A", "Levels", "Curves", "B"}));
    QCOMPARE(titles(session).last(), QStringLiteral("New Levels Adjustment"));
    QTRY_VERIFY_WITH_TIMEOUT(session.adjustmentEditingOriginal.has_value(), 20000);
    // Levels has its own edit object, while Curves and the blur use filterEdit. Only one of the
    // two may be set at this point.
    QVERIFY(session.levels && !session.filterEdit);
    {
        // The inner block destroys the sheet before cancelLevels() ends the edit it was built on.
        LevelsSheet sheet(session, nullptr);
        bool says = false;
        for (const QLabel *label : sheet.findChildren<QLabel *>())
            says = says || label->text() == QStringLiteral("Underlying pixels · alpha-weighted histogram");
        QVERIFY(says);
    }
    // The histograms are counted separately from the opening of the edit, so they need a wait of
    // their own before a bin is read.
    QTRY_VERIFY_WITH_TIMEOUT(session.levels->histogramsCounted, 20000);
    QVERIFY(session.levels->histograms[1][200] > 0); // the red of "A"
    session.cancelLevels();
    settle();

    // A double-click on the cell's thumbnail reopens it.
    QTest::mouseDClick(shown.cell("Curves")->imageButton(), Qt::LeftButton);
    // The id is set by the double-click itself, while the original arrives later, so the first is
    // compared at once and the second is polled.
    QCOMPARE(session.adjustmentEditingID, std::optional(shown.id("Curves")));
    QTRY_VERIFY_WITH_TIMEOUT(session.adjustmentEditingOriginal.has_value(), 20000);
    // A double-click on the thumbnail must open the editor without also starting a rename of the
    // row.
    QVERIFY(!shown.cell("Curves")->isRenaming());
    session.cancelFilter();
    settle();

    // With the panel hidden (canvas-only mode) a new layer's editor opens all the same.
    shown.panel->hide();
    // Called on the session because the footer is hidden. The editor must open without the panel
    // being on screen.
    session.addAdjustment(AdjustmentKind::gaussianBlur);
    QTRY_VERIFY_WITH_TIMEOUT(session.adjustmentEditingOriginal.has_value(), 20000);
    QCOMPARE(session.filterEdit->kind, FilterKind::gaussianBlur);
    // This edit is committed rather than cancelled, which shows that both ways out clear
    // adjustmentEditingID.
    session.commitFilter({});
    QVERIFY(!session.adjustmentEditingID);
}

void tst_LayersPanel::seamsStayInert()
{
    // What is not built yet does nothing at all: Ctrl-clicks that would load selections, the
    // wand key and text editing.
    const QImage grey = TestSupport::solidGrey(8, 8, 255);
    ImageLayer masked = pixels("Masked");
    masked.mask = LayerMask(LayerMask::assetFrom(grey), true, std::nullopt, true);
    ImageLayer text = pixels("Text");
    // The text is stored with the identity of the layer's own image, which ties it to the pixels
    // it belongs to.
    text.text = LayerText{EditorSession::defaultTextStyle(), text.image->identity()};
    ShownPanel shown;
    QVERIFY(shown.show({pixels("Base"), masked, text}, std::nullopt));
    EditorSession &session = shown.session;
    session.setActiveLayerID(shown.id("Base"));
    settle();
    QVERIFY(button(*shown.panel, "layerEffects")->isEnabled()); // a pixel layer takes effects
    QVERIFY(button(*shown.panel, "addAdjustment")->isEnabled());

    int drags = 0;
    const auto runner = NativeLayerList::dragRunner;
    // Stands in for the real drag, which would run an event loop of its own, and only counts the
    // calls. IgnoreAction reports that nothing was dropped.
    NativeLayerList::dragRunner = [&](QDrag &, Qt::DropActions, Qt::DropAction) {
        ++drags;
        return Qt::IgnoreAction;
    };
    // QVERIFY and QCOMPARE return from the function on failure, so the old runner is restored by a
    // guard. Otherwise the static would keep a lambda that refers to the dead local drags.
    const auto restore = qScopeGuard([&] { NativeLayerList::dragRunner = runner; });

    const Observed before = observe(session);
    // Two snapshots in a row must be equal, which shows that taking one does not itself change the
    // session.
    QCOMPARE(observe(session), before);

    // Starts from the move tool so that the E key has a visible change to make.
    session.selectTool(NavigationTool::move);

    // The brush, palette and opacity keys.
    QTest::keyClick(shown.list, Qt::Key_E);
    QCOMPARE(session.tool, NavigationTool::brush);
    // E sets both the tool and the erase mode; B below then only has to turn the mode back to
    // paint.
    QCOMPARE(session.brushMode, BrushToolMode::Erase);
    QTest::keyClick(shown.list, Qt::Key_B);
    QCOMPARE(session.brushMode, BrushToolMode::Paint);
    QTest::keyClick(shown.list, Qt::Key_3);
    // A digit key sets the opacity in tenths, so 3 gives 0.3.
    QCOMPARE(session.brushSettings.opacity, 0.3);
    QTest::keyClick(shown.list, Qt::Key_X);
    // X has to turn the foreground white first; otherwise the black expected after D could simply
    // be the colour it had all along.
    QCOMPARE(session.foregroundColor(), (PaletteColor{1, 1, 1}));
    QTest::keyClick(shown.list, Qt::Key_D);
    QCOMPARE(session.foregroundColor(), (PaletteColor{0, 0, 0}));
    // D resets both colours, so the other palette colour is checked too: black in front, white
    // behind.
    QCOMPARE(session.paletteColor(true), (PaletteColor{1, 1, 1}));
    // Tool, opacity and colour keys change settings and not the document, so none of them may add
    // an undo entry.
    QCOMPARE(session.history.undoEntries().size(), before.historySize);
    session.selectTool(NavigationTool::move);

    // A double-click on a text layer's thumbnail opens its text for typing, and nothing else.
    session.setActiveLayerID(shown.id("Text"));
    settle();
    QTest::mouseDClick(shown.cell("Text")->imageButton(), Qt::LeftButton);
    settle();
    QVERIFY(session.textDraft);
    // The draft must point at the existing layer, which means the double-click edits its text and
    // does not begin a new one.
    QCOMPARE(session.textDraft->layerID, std::optional(shown.id("Text")));
    QVERIFY(!shown.cell("Text")->isRenaming());
    // The draft is dropped without a commit, so the undo count compared below must still equal the
    // one taken at the start.
    session.cancelText();

    // Neither the keys nor the double-click may be taken for the start of a drag.
    QCOMPARE(drags, 0);
    QCOMPARE(session.history.undoEntries().size(), before.historySize);
}

// The widgets used here need a QApplication, which this macro's main() creates before it runs the
// slots.
QTEST_MAIN(tst_LayersPanel)
#include "tst_LayersPanel.moc"
