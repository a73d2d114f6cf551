// One row of the layer list: its size line, indent, second line, mask controls, dimming and
// the thumbnails' edit-target frames.
#include "panels/widgets/EyeSwipeButton.h"
#include "panels/widgets/LayerThumbnailButton.h"
#include "panels/widgets/PanelWidgets.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <QtTest>

using namespace PanelFixtures;

namespace {

// A pixel layer whose image is imageWidth pixels wide, placed transformWidth wide.
ImageLayer scaled(double transformWidth, double transformHeight, int imageWidth, int imageHeight)
{
    // The placed size changes while the image keeps its pixel count, so the ratio of the two
    // widths is the scale the label reports.
    ImageLayer layer = pixels("Scaled", imageWidth, imageHeight);
    layer.transform.width = transformWidth;
    layer.transform.height = transformHeight;
    return layer;
}

// Takes the layer by value and returns the changed copy, so it can wrap a call such as
// pixels("Linked") directly.
ImageLayer withMask(ImageLayer layer, bool enabled = true, bool linked = true)
{
    // A uniform mask of the highest grey value; the tests look at the mask's controls and flags,
    // not at its pixels.
    const QImage grey = TestSupport::solidGrey(8, 8, 255);
    layer.mask = LayerMask(LayerMask::assetFrom(grey), enabled, std::nullopt, linked);
    return layer;
}

} // namespace

class tst_LayerCell : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the other tests. The expected labels use a decimal point, so the default
    // locale is fixed instead of taken from the machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void sizeLabels_data();
    void sizeLabels();
    void indents();
    void secondLines();
    void maskControls();
    void hiddenRowsDimmed();
    void thumbnailTargets();
    void shiftClickOnMaskTogglesIt();
    void altClickOnMaskShowsItAlone();
    void doubleClickOnTextOpensADraft();
};

// The percentage is the placed width over the image width, rounded to one decimal and dropped when
// it is within 0.05 of 100: 1000.4 over 1000 is 100.04 and shows none, 1000.6 is 100.06 and shows
// 100.1%.
void tst_LayerCell::sizeLabels_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<int>("imageWidth");
    QTest::addColumn<QString>("label");
    QTest::newRow("at 100 %") << 1000.0 << 800.0 << 1000 << "1000 × 800 px";
    QTest::newRow("150 %") << 1500.0 << 1000.0 << 1000 << "1500 × 1000 px · 150%";
    QTest::newRow("33.3 %") << 333.3 << 200.0 << 1000 << "333 × 200 px · 33.3%";
    QTest::newRow("within 0.05 of 100 %") << 1000.4 << 10.0 << 1000 << "1000 × 10 px";
    QTest::newRow("just past 0.05") << 1000.6 << 10.0 << 1000 << "1001 × 10 px · 100.1%";
    QTest::newRow("one decimal") << 1234.56 << 10.0 << 1000 << "1235 × 10 px · 123.5%";
    // 199.996 rounds to 200.0, and a zero decimal is left out.
    QTest::newRow("whole after rounding") << 1999.96 << 10.0 << 1000 << "2000 × 10 px · 200%";
    QTest::newRow("only the width counts") << 500.0 << 2000.0 << 1000 << "500 × 2000 px · 50%";
}

void tst_LayerCell::sizeLabels()
{
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(int, imageWidth);
    QFETCH(QString, label);
    // The image is just 4 pixels high, far from the placed heights, so a percentage that used the
    // height would fail here.
    QCOMPARE(sizeLabel(scaled(width, height, imageWidth, 4)), label);
    // Without an image there is no percentage.
    ImageLayer plain = blank("Plain");
    plain.transform.width = width;
    plain.transform.height = height;
    QVERIFY(!sizeLabel(plain).contains(QLatin1Char('%')));
}

void tst_LayerCell::indents()
{
    // Twelve nested folders, a layer inside the last one, and a clipped layer at the top level.
    std::vector<ImageLayer> layers;
    // Empty at first, so F0 is at the top level; then each folder becomes the parent of the next.
    std::optional<QUuid> parent;
    std::vector<ImageLayer> folders;
    for (int depth = 0; depth < 12; ++depth) {
        folders.push_back(folder(QStringLiteral("F%1").arg(depth), parent));
        parent = folders.back().id;
    }
    const ImageLayer base = pixels("Base");
    ImageLayer clipped = pixels("Clipped");
    clipped.maskSourceID = base.id;
    // Layers are listed bottom to top and a folder stands above its contents, so the deepest layer
    // goes in first and the folders follow from the innermost, F11, out to F0.
    layers.push_back(pixels("Deep", 8, 8, parent));
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        layers.push_back(*it);
    layers.push_back(base);
    layers.push_back(clipped);

    ShownPanel shown;
    QVERIFY(shown.show(layers, std::nullopt));
    shown.session.setActiveLayerID(shown.id("Deep")); // scrolls the deep row into view
    settle();
    // A level is 24 pixels wide. Twelve levels would be 288, but the indent stops at 192, which is
    // eight levels.
    QCOMPARE(shown.cell("Deep")->indentPixels(), 192);
    // Fifteen rows of 52 pixels need 780, more than the panel's 600, so a row is brought on screen
    // before its cell is read.
    shown.session.setActiveLayerID(shown.id("F3"));
    settle();
    QCOMPARE(shown.cell("F3")->indentPixels(), 72);
    shown.session.setActiveLayerID(shown.id("Clipped"));
    settle();
    // Clipping adds one step of 24 at the top level; the arrow is part of the shown text and not
    // of the layer's name.
    QCOMPARE(shown.cell("Clipped")->indentPixels(), 24);
    QCOMPARE(shown.cell("Clipped")->name()->text(), QStringLiteral("↳ Clipped"));
    QCOMPARE(shown.cell("Base")->indentPixels(), 0);
    QCOMPARE(shown.cell("Base")->name()->text(), QStringLiteral("Base"));
}

void tst_LayerCell::secondLines()
{
    const ImageLayer group = folder("Folder");
    ImageLayer orphan = pixels("Orphan");
    // A fresh id that no layer carries, so the clip source can't be found.
    orphan.maskSourceID = QUuid::createUuid();
    ImageLayer adjustment = blank("Adjust");
    adjustment.adjustment = LayerAdjustment{};
    // Invert is chosen because it has no settings, which the double-click below depends on.
    adjustment.adjustment->kind = AdjustmentKind::invert;
    ShownPanel shown;
    QVERIFY(shown.show({scaled(1500, 1000, 1000, 600), group, orphan, adjustment}, std::nullopt));
    QCOMPARE(shown.cell("Scaled")->dimensions()->text(), QStringLiteral("1500 × 1000 px · 150%"));
    QCOMPARE(shown.cell("Folder")->dimensions()->text(), QStringLiteral("Folder"));
    QCOMPARE(shown.cell("Adjust")->dimensions()->text(), QStringLiteral("Adjustment · Double-click to edit"));
    QCOMPARE(shown.cell("Orphan")->dimensions()->text(), QStringLiteral("Clipped to Missing source"));
    QCOMPARE(shown.cell("Orphan")->dimensions()->toolTip(),
             QStringLiteral("Clipping mask based on Missing source. Option-click the bottom of its row to release."));
    QCOMPARE(shown.cell("Folder")->imageButton()->size(), QSize(36, 36));
    QCOMPARE(shown.cell("Scaled")->imageButton()->size(), QSize(36, 36)); // a square document
    QVERIFY(shown.cell("Folder")->disclosure()->isVisible());
    QVERIFY(!shown.cell("Scaled")->disclosure()->isVisible());
    QCOMPARE(shown.cell("Scaled")->imageButton()->toolTip(), QStringLiteral("Select image pixels"));
    QCOMPARE(shown.cell("Scaled")->imageButton()->accessibleName(), QStringLiteral("Select image: Scaled"));
    QCOMPARE(shown.cell("Scaled")->height(), 52);
    QCOMPARE(shown.cell("Scaled")->objectName(), QStringLiteral("layerCell"));

    // A double-click on an Invert layer's thumbnail renames it: it has nothing to edit.
    LayerCell *cell = shown.cell("Adjust");
    QTest::mouseDClick(cell->imageButton(), Qt::LeftButton);
    settle();
    QVERIFY(!shown.session.adjustmentEditingID);
    QVERIFY(shown.cell("Adjust")->isRenaming());
    // Ends the rename, after which layers must be editable again.
    QTest::keyClick(shown.cell("Adjust")->editor(), Qt::Key_Escape);
    QVERIFY(shown.session.canEditLayers());
}

void tst_LayerCell::maskControls()
{
    const ImageLayer group = withMask(folder("Folder"));
    ShownPanel shown;
    // Unlinked is also disabled, so one row covers the missing link icon and the disabled mark.
    QVERIFY(shown.show({withMask(pixels("Linked")), withMask(pixels("Unlinked"), false, false), group},
                       std::nullopt));
    LayerCell *linked = shown.cell("Linked");
    LayerCell *unlinked = shown.cell("Unlinked");
    LayerCell *folderCell = shown.cell("Folder");
    QVERIFY(linked->maskButton()->isVisible());
    QVERIFY(linked->linkButton()->isVisible());
    QVERIFY(!linked->linkButton()->icon().isNull());
    QCOMPARE(linked->linkButton()->toolTip(), QStringLiteral("Unlink layer and mask to move or transform them separately"));
    QCOMPARE(linked->linkButton()->accessibleName(), QStringLiteral("Unlink mask: Linked"));
    QVERIFY(!linked->findChild<QLabel *>(QStringLiteral("maskDisabledMark"))->isVisible());

    QCOMPARE(unlinked->linkButton()->toolTip(), QStringLiteral("Link layer and mask so they move together"));
    // No link symbol may be drawn: either the icon itself is null or it yields no pixmap at 9 by
    // 9.
    QVERIFY(unlinked->linkButton()->icon().pixmap(9, 9).isNull() || unlinked->linkButton()->icon().isNull());
    QVERIFY(unlinked->findChild<QLabel *>(QStringLiteral("maskDisabledMark"))->isVisible());

    QVERIFY(folderCell->maskButton()->isVisible());
    QVERIFY(!folderCell->linkButton()->isVisible());
    // Both layers are at the top level, so the 8 pixels come from the controls in the row and not
    // from an indent.
    QCOMPARE(linked->name()->x() - folderCell->name()->x(), 8);

    QTest::mouseClick(linked->linkButton(), Qt::LeftButton);
    QVERIFY(!named(shown.session, "Linked").mask->linked);
    QCOMPARE(titles(shown.session), QStringList{"Unlink Layer Mask"});
}

void tst_LayerCell::hiddenRowsDimmed()
{
    ImageLayer group = folder("Folder");
    group.isVisible = false;
    ImageLayer hidden = pixels("Hidden");
    hidden.isVisible = false;
    ShownPanel shown;
    QVERIFY(shown.show({pixels("Visible"), hidden, pixels("Inside", 8, 8, group.id), group}, std::nullopt));
    QCOMPARE(shown.cell("Visible")->opacity()->opacity(), 1.0);
    QCOMPARE(shown.cell("Hidden")->opacity()->opacity(), 0.35);
    QCOMPARE(shown.cell("Inside")->opacity()->opacity(), 0.35); // visible itself, in a hidden folder
    QCOMPARE(shown.cell("Folder")->opacity()->opacity(), 0.35);
    // The eye is named after what a click will do, Show, followed by the layer's name, Hidden.
    QCOMPARE(shown.cell("Hidden")->eye()->accessibleName(), QStringLiteral("Show Hidden"));
}

void tst_LayerCell::thumbnailTargets()
{
    ShownPanel shown;
    QVERIFY(shown.show({withMask(pixels("Masked")), pixels("Plain")}, std::nullopt));
    EditorSession &session = shown.session;
    // One click on the mask of a layer that is not active does two things: it activates the layer
    // and makes the mask the edit target.
    QTest::mouseClick(shown.cell("Masked")->maskButton(), Qt::LeftButton);
    settle();
    QCOMPARE(session.activeLayerID, std::optional(shown.id("Masked")));
    QVERIFY(session.isMaskSelected);
    QVERIFY(shown.cell("Masked")->maskButton()->isTargeted());
    QVERIFY(!shown.cell("Masked")->imageButton()->isTargeted());

    // A plain click on the row (not on a control) goes back to the pixels.
    QTest::mouseClick(shown.cell("Masked"), Qt::LeftButton, {}, shown.cell("Masked")->name()->geometry().center());
    settle();
    QVERIFY(!session.isMaskSelected);
    QVERIFY(shown.cell("Masked")->imageButton()->isTargeted());

    QTest::mouseClick(shown.cell("Plain")->imageButton(), Qt::LeftButton);
    settle();
    QCOMPARE(session.activeLayerID, std::optional(shown.id("Plain")));
    QVERIFY(shown.cell("Plain")->imageButton()->isTargeted());
    // Activating another layer takes the frame away from the row that had it.
    QVERIFY(!shown.cell("Masked")->imageButton()->isTargeted());
}

void tst_LayerCell::shiftClickOnMaskTogglesIt()
{
    ShownPanel shown;
    QVERIFY(shown.show({withMask(pixels("Masked"))}, std::nullopt));
    QTest::mouseClick(shown.cell("Masked")->maskButton(), Qt::LeftButton, Qt::ShiftModifier);
    QVERIFY(!named(shown.session, "Masked").mask->enabled);
    QVERIFY(shown.session.isMaskSelected);
    // Disabling is recorded; selecting the mask with the same click adds no entry.
    QCOMPARE(titles(shown.session), QStringList{"Disable Layer Mask"});
}

void tst_LayerCell::altClickOnMaskShowsItAlone()
{
    ShownPanel shown;
    QVERIFY(shown.show({withMask(pixels("Masked"))}, std::nullopt));
    EditorSession &session = shown.session;
    LayerThumbnailButton *mask = shown.cell("Masked")->maskButton();
    // The toggle needs both the press and the release on the thumbnail, so the position is given
    // explicitly inside it.
    QTest::mouseClick(mask, Qt::LeftButton, Qt::AltModifier, QPoint(4, 4));
    QVERIFY(session.maskAloneLayer());
    settle();
    QVERIFY(mask->showsMaskAlone()); // framed in white
    // A release outside the thumbnail ends the press without toggling.
    QTest::mousePress(mask, Qt::LeftButton, Qt::AltModifier, QPoint(4, 4));
    // This is 20 pixels left of the thumbnail, so the press is dropped and the mask stays shown
    // alone.
    QTest::mouseRelease(mask, Qt::LeftButton, Qt::AltModifier, QPoint(-20, 4));
    QVERIFY(!mask->hasPendingAltPress());
    QVERIFY(session.maskAloneLayer());
    // A complete click is what turns it off again.
    QTest::mouseClick(mask, Qt::LeftButton, Qt::AltModifier, QPoint(4, 4));
    QVERIFY(!session.maskAloneLayer());
}

void tst_LayerCell::doubleClickOnTextOpensADraft()
{
    LayerTextStyle style;
    style.content = QStringLiteral("Hi");
    style.fontName = QStringLiteral("DejaVuSans");
    style.fontSize = 40;
    const QImage raster = EditorSession::textImage(style);
    ImageLayer text(ImportedImage(raster, QImage(), QStringLiteral("Hi")), QPointF(0, 0));
    text.name = QStringLiteral("Hi");
    // Built after the layer, because the text records the identity of the image which the layer
    // holds.
    text.text = LayerText{style, text.image->identity()};
    ShownPanel shown;
    QVERIFY(shown.show({pixels("Below"), text}, std::nullopt));
    QCOMPARE(shown.cell("Hi")->imageButton()->toolTip(), QStringLiteral("Editable text layer"));
    QTest::mouseDClick(shown.cell("Hi")->imageButton(), Qt::LeftButton);
    settle();
    QVERIFY(shown.session.textDraft);
    // The draft belongs to the existing layer and starts from its style, so the double-click does
    // not begin a new text.
    QCOMPARE(shown.session.textDraft->layerID, std::optional(text.id));
    QCOMPARE(shown.session.textDraft->style, style);
    QCOMPARE(shown.session.tool, NavigationTool::type);
    // Unlike the Invert layer, a text layer has something to edit, so the double-click opens no
    // rename.
    QVERIFY(!shown.cell("Hi")->isRenaming());
}

QTEST_MAIN(tst_LayerCell)
#include "tst_LayerCell.moc"
