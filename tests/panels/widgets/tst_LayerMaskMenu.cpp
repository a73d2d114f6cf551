// The "Add layer mask" footer button and the mask-alone badge.
#include "panels/widgets/LayerMaskMenu.h"
#include "panels/widgets/LayerThumbnailButton.h"
#include "panels/widgets/MaskAloneBadge.h"
#include "panels/widgets/PanelWidgets.h"

#include <QLabel>
#include <QPainterPath>
#include <QToolButton>
#include <QtTest>

using namespace PanelFixtures;

namespace {

// The button reads Alt from the application when the click lands; a click through the window
// system carries its modifiers there.
void clickWith(QToolButton *button, Qt::KeyboardModifiers modifiers)
{
    QTest::mouseClick(button, Qt::LeftButton, modifiers);
}

} // namespace

// Each slot builds its own panel or session as a local, so no mask, selection or undo entry
// carries over and the slots can run in any order or alone.
class tst_LayerMaskMenu : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void addsWhiteAndBlackMasks();
    void enabledStates();
    void selectionTip();
    void badge();
    void badgeClosesTheMaskView();
};

// Layer A gets a plain click and layer B an Alt-click. The mask check only shows that a mask
// exists, so the undo title is what tells a revealing mask from a hiding one.
void tst_LayerMaskMenu::addsWhiteAndBlackMasks()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A"), pixels("B")}, std::nullopt));
    EditorSession &session = shown.session;
    auto *button = shown.panel->findChild<QToolButton *>(QStringLiteral("addLayerMask"));
    QVERIFY(button);
    // Ties the object name to the class under test, so the checks below cannot pass on some other
    // tool button.
    QCOMPARE(qobject_cast<LayerMaskMenu *>(button) != nullptr, true);
    QCOMPARE(button->accessibleName(), QStringLiteral("Add layer mask"));
    QCOMPARE(button->size(), QSize(32, 40));

    session.setActiveLayerID(shown.id("A"));
    QVERIFY(button->isEnabled());
    clickWith(button, Qt::NoModifier);
    QVERIFY(named(session, "A").mask);
    QCOMPARE(titles(session).last(), QStringLiteral("Add Reveal-All Mask"));
    QVERIFY(!button->isEnabled()); // the layer has a mask now

    // B has no mask yet, so the button must come back to life: its state follows the active layer
    // and not the last click.
    session.setActiveLayerID(shown.id("B"));
    QVERIFY(button->isEnabled());
    clickWith(button, Qt::AltModifier);
    QVERIFY(named(session, "B").mask);
    QCOMPARE(titles(session).last(), QStringLiteral("Add Hide-All Mask"));
    // Session state is read straight after the click, but the row's mask thumbnail is only looked
    // at once the panel has settled.
    settle();
    QVERIFY(shown.cell("B")->maskButton()->isVisible());
}

void tst_LayerMaskMenu::enabledStates()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A"), pixels("B")}, std::nullopt));
    auto *button = shown.panel->findChild<QToolButton *>(QStringLiteral("addLayerMask"));
    QVERIFY(!button->isEnabled()); // no active layer
    // An active layer is not enough: B is active here, yet with two layers selected the button
    // stays off.
    shown.session.selectLayers({shown.id("A"), shown.id("B")}, shown.id("B"));
    QVERIFY(!button->isEnabled());
    shown.session.selectLayers({shown.id("A")}, shown.id("A"));
    QVERIFY(button->isEnabled());
}

void tst_LayerMaskMenu::selectionTip()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A")}, std::nullopt));
    auto *button = shown.panel->findChild<QToolButton *>(QStringLiteral("addLayerMask"));
    QCOMPARE(button->toolTip(), QStringLiteral("Add layer mask (Alt-click for a black mask)"));
    QPainterPath path;
    path.addRect(1, 1, 4, 4);
    // The selection is written straight into the document, so changed() has to be emitted by hand.
    // The tip is compared with no settling in between, so the button must refresh during that
    // emit.
    shown.session.document->selection = DocumentSelection(path);
    Q_EMIT shown.session.changed();
    QCOMPARE(button->toolTip(), QStringLiteral("Add layer mask revealing the selection (Alt-click to hide it)"));
}

void tst_LayerMaskMenu::badge()
{
    EditorSession session;
    MaskAloneBadge badge(session);
    badge.show();
    QVERIFY(QTest::qWaitForWindowExposed(&badge));
    QCOMPARE(badge.objectName(), QStringLiteral("maskAloneBadge"));
    QCOMPARE(badge.height(), 26);
    // The label is looked up once and read again after each setLayerName(), so the badge has to
    // update this same label and not replace it.
    auto *name = badge.findChild<QLabel *>(QStringLiteral("maskAloneName"));
    QCOMPARE(badge.findChild<QLabel *>(QStringLiteral("maskAloneTitle"))->text(), QStringLiteral("Layer Mask"));
    badge.setLayerName(QStringLiteral("Sky"));
    QCOMPARE(name->text(), QStringLiteral("Sky"));
    // Two hundred wide letters overflow 220 pixels even at 2 pixels each (400), so the name must
    // be shortened whatever the font.
    const QString longName(200, QLatin1Char('W'));
    badge.setLayerName(longName);
    // U+2026 is the single ellipsis character; three full stops would fail here.
    QVERIFY(name->text().endsWith(QChar(0x2026)));
    QVERIFY(name->fontMetrics().horizontalAdvance(name->text()) <= 220);
    // The height is checked again because a long name must be cut to one line, not wrapped into a
    // taller badge.
    QCOMPARE(badge.height(), 26);
    auto *close = badge.findChild<QToolButton *>(QStringLiteral("maskAloneClose"));
    QCOMPARE(close->accessibleName(), QStringLiteral("Stop viewing the mask"));
    QCOMPARE(close->toolTip(), QStringLiteral("Show the image again (or Alt-click the mask thumbnail)"));
}

void tst_LayerMaskMenu::badgeClosesTheMaskView()
{
    ImageLayer layer = pixels("A");
    layer.mask = LayerMask(LayerMask::assetFrom(TestSupport::solidGrey(8, 8, 255)), true, std::nullopt, true);
    EditorSession session;
    open(session, {layer}, layer.id);
    session.toggleMaskAlone(layer.id);
    QVERIFY(session.maskAloneLayer());
    // Counted after the mask view is entered, so the comparison at the end covers the close click
    // alone: leaving the view must add no undo entry.
    const size_t history = session.history.undoEntries().size();
    MaskAloneBadge badge(session);
    QTest::mouseClick(badge.findChild<QToolButton *>(QStringLiteral("maskAloneClose")), Qt::LeftButton);
    QVERIFY(!session.maskAloneLayer());
    QVERIFY(session.isMaskSelected); // the mask stays the target
    QCOMPARE(session.history.undoEntries().size(), history);
}

// The Q_OBJECT class is defined in this .cpp, so its moc output is included below, after the class
// definition it needs.
QTEST_MAIN(tst_LayerMaskMenu)
#include "tst_LayerMaskMenu.moc"
