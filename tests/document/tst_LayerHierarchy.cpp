/*
 * Tests how a flat list of layers, linked by parent ids, is read as a tree of nested groups. The
 * same trees go through two routes: flattening, which lists what it can reach and leaves out
 * broken branches, and validation, which rejects the project if a link is broken. Further tests
 * multiply opacity up through the enclosing groups and convert live layers into the records that
 * are saved. Nesting is bounded at 64 levels throughout, which also makes walks over looping
 * parent links end.
 */
#include "document/ImageLayer.h"
#include "document/LayerGroups.h"
#include "document/LayerHierarchy.h"
#include "document/LayerOpacity.h"
#include "document/ProjectError.h"
#include "document/ProjectLayerRecord.h"
#include "support/TestSupport.h"

#include <QtTest>

namespace {

// Gives the record a fresh id. Unless a group is asked for, the flag stays absent rather than
// false, because an absent flag has to be handled as well.
ProjectLayerRecord record(const QString &name, std::optional<QUuid> parent = std::nullopt,
                          bool group = false)
{
    ProjectLayerRecord result;
    result.id = QUuid::createUuid();
    result.name = name;
    result.parentID = parent;
    if (group)
        result.isGroup = true;
    return result;
}

// Writes an entry as name@depth, with " hidden" added when it isn't effectively visible: B inside
// a hidden top-level group reads "B@1 hidden".
QStringList rows(const std::vector<LayerHierarchy::Entry> &entries)
{
    QStringList result;
    for (const LayerHierarchy::Entry &entry : entries)
        result << QStringLiteral("%1@%2%3")
                      .arg(entry.record.name)
                      .arg(entry.depth)
                      .arg(entry.isEffectivelyVisible ? "" : " hidden");
    return result;
}

QStringList names(const std::vector<ProjectLayerRecord> &records)
{
    QStringList result;
    for (const ProjectLayerRecord &r : records)
        result << r.name;
    return result;
}

// A, G, B (B in G), bottom to top.
std::vector<ProjectLayerRecord> smallTree()
{
    const ProjectLayerRecord g = record(QStringLiteral("G"), std::nullopt, true);
    return {record(QStringLiteral("A")), g, record(QStringLiteral("B"), g.id)};
}

// Groups nested `groups` deep, with a last record of the given kind inside the innermost one:
// the last record sits at depth `groups`.
std::vector<ProjectLayerRecord> chain(int groups, bool lastIsGroup)
{
    // Yields groups + 1 records. chain(2, false) gives G0 at depth 0, G1 at depth 1 and a plain
    // "last" at depth 2.
    std::vector<ProjectLayerRecord> records;
    std::optional<QUuid> parent;
    for (int i = 0; i < groups; ++i) {
        records.push_back(record(QStringLiteral("G%1").arg(i), parent, true));
        parent = records.back().id;
    }
    records.push_back(record(QStringLiteral("last"), parent, lastIsGroup));
    return records;
}

bool isValid(const std::vector<ProjectLayerRecord> &records)
{
    try {
        LayerHierarchy::validate(records);
        return true;
    } catch (const ProjectError &error) {
        // Only the invalid-project error counts as a "no". An error of another kind is thrown on,
        // so it fails the test instead of passing as a rejected tree.
        if (error.kind != ProjectError::invalidProject)
            throw;
        return false;
    }
}

// Two calls give equal pixels but separate image identities, which the test for stale shape and
// text depends on.
ImportedImage raster(int width, int height)
{
    const QImage image = TestSupport::solidImage(width, height, 1, 2, 3, 255);
    return ImportedImage(image, image, QStringLiteral("r"));
}

ImportedImage maskRaster()
{
    const QImage image = TestSupport::solidGrey(2, 2, 255);
    return ImportedImage(image, image, QStringLiteral("Layer Mask"));
}

} // namespace

class tst_LayerHierarchy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void emptyRecords();
    void flattening();
    void collapsedGroups();
    void hiddenGroup();
    void brokenLinksAreLeftOut();
    void validation_data();
    void validation();
    void depthLimits_data();
    void depthLimits();
    void listedDepths();
    void effectiveOpacity();
    void effectiveOpacityCapsAt64Groups();
    void recordOfGroup();
    void recordOfMaskedLayer();
    void recordDropsStaleShapeAndText();
    void liveLayersValidity();
};

void tst_LayerHierarchy::emptyRecords()
{
    QVERIFY(LayerHierarchy::entries({}, true, {}).empty());
    QVERIFY(LayerHierarchy::visibleLayers({}).empty());
    // Has no check of its own: an exception from an empty list would fail the test.
    LayerHierarchy::validate({});
}

// The flag chooses whether siblings are listed from the top or from the bottom. It doesn't affect
// nesting: a group comes before its children either way, so B follows G in both lists.
void tst_LayerHierarchy::flattening()
{
    const std::vector<ProjectLayerRecord> records = smallTree();
    QCOMPARE(rows(LayerHierarchy::entries(records, true, {})), QStringList({"G@0", "B@1", "A@0"}));
    QCOMPARE(rows(LayerHierarchy::entries(records, false, {})), QStringList({"A@0", "G@0", "B@1"}));
    QCOMPARE(LayerHierarchy::entries(records, true, {})[1].record, records[2]);
}

void tst_LayerHierarchy::collapsedGroups()
{
    const std::vector<ProjectLayerRecord> records = smallTree();
    // Collapsing hides the children but not the group's own row.
    QCOMPARE(rows(LayerHierarchy::entries(records, true, {records[1].id})),
             QStringList({"G@0", "A@0"}));
    // A plain layer in the collapsed set changes nothing.
    QCOMPARE(rows(LayerHierarchy::entries(records, true, {records[0].id})),
             QStringList({"G@0", "B@1", "A@0"}));
}

void tst_LayerHierarchy::hiddenGroup()
{
    std::vector<ProjectLayerRecord> records = smallTree();
    records[1].isVisible = false;
    // B's own flag is still on; it counts as hidden because its group is. The entry stays in the
    // list, whereas visibleLayers drops it.
    QCOMPARE(rows(LayerHierarchy::entries(records, true, {})),
             QStringList({"G@0 hidden", "B@1 hidden", "A@0"}));
    QCOMPARE(names(LayerHierarchy::visibleLayers(records)), QStringList({"A"}));

    records[1].isVisible = true;
    // G is visible now but still missing here, because groups are left out of the visible layers.
    QCOMPARE(names(LayerHierarchy::visibleLayers(records)), QStringList({"A", "B"}));
}

void tst_LayerHierarchy::brokenLinksAreLeftOut()
{
    std::vector<ProjectLayerRecord> records = smallTree();
    ProjectLayerRecord orphan = record(QStringLiteral("orphan"), QUuid::createUuid());
    ProjectLayerRecord underPlain = record(QStringLiteral("underPlain"), records[0].id);
    ProjectLayerRecord loopA = record(QStringLiteral("loopA"), std::nullopt, true);
    ProjectLayerRecord loopB = record(QStringLiteral("loopB"), loopA.id, true);
    // Closes the loop once both ids exist. The two groups name each other, so neither has a path
    // up to the top level and nothing below them is listed.
    loopA.parentID = loopB.id;
    ProjectLayerRecord inLoop = record(QStringLiteral("inLoop"), loopA.id);
    // A record without a group flag is a plain layer: never descended into.
    ProjectLayerRecord noFlag = record(QStringLiteral("noFlag"));
    ProjectLayerRecord underNoFlag = record(QStringLiteral("underNoFlag"), noFlag.id);
    records.insert(records.end(), {orphan, underPlain, loopA, loopB, inLoop, noFlag, underNoFlag});
    // noFlag itself is listed at depth 0, but its child is not, just as with the child of plain
    // layer A.
    QCOMPARE(rows(LayerHierarchy::entries(records, false, {})),
             QStringList({"A@0", "G@0", "B@1", "noFlag@0"}));
}

// The number selects the change that validation() makes to the small tree. Kind 0 matches no case
// and tests the tree untouched.
void tst_LayerHierarchy::validation_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("valid");
    QTest::newRow("small tree") << 0 << true;
    QTest::newRow("group with an image file") << 1 << false;
    QTest::newRow("plain layer with an image file") << 2 << true;
    QTest::newRow("two records with one id") << 3 << false;
    QTest::newRow("parent names no record") << 4 << false;
    QTest::newRow("parent is a plain layer") << 5 << false;
    QTest::newRow("parent without a group flag") << 6 << false;
    QTest::newRow("two groups naming each other") << 7 << false;
    QTest::newRow("group naming itself") << 8 << false;
    QTest::newRow("child listed below its group") << 9 << true;
}

void tst_LayerHierarchy::validation()
{
    QFETCH(int, kind);
    QFETCH(bool, valid);
    std::vector<ProjectLayerRecord> records = smallTree();
    switch (kind) {
    case 1:
        records[1].imageFile = QStringLiteral("x.png");
        break;
    case 2:
        records[0].imageFile = QStringLiteral("x.png");
        break;
    case 3:
        records[2].id = records[0].id;
        // Clearing the parent leaves the repeated id as the only fault. The cases here aim to
        // break one rule at a time.
        records[2].parentID.reset();
        break;
    case 4:
        records[2].parentID = QUuid::createUuid();
        break;
    case 5:
        records[2].parentID = records[0].id;
        break;
    case 6:
        // An absent flag means a plain layer, so B now has a parent that can't hold children.
        records[1].isGroup.reset();
        break;
    case 7: {
        // H sits in G and G is then put in H. Both are flagged as groups, so the cycle alone makes
        // the list invalid.
        ProjectLayerRecord other = record(QStringLiteral("H"), records[1].id, true);
        records[1].parentID = other.id;
        records.push_back(other);
        break;
    }
    case 8:
        records[1].parentID = records[1].id;
        break;
    case 9:
        // The order becomes A, B, G, so a parent must be found by id wherever it stands, not just
        // among earlier records.
        std::swap(records[1], records[2]);
        break;
    }
    QCOMPARE(isValid(records), valid);
}

// A layer may sit at depth 64, but a group may go no deeper than 63, since its children would be
// one level further down.
void tst_LayerHierarchy::depthLimits_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("isGroup");
    QTest::addColumn<bool>("valid");
    QTest::newRow("group at 63") << 63 << true << true;
    QTest::newRow("group at 64") << 64 << true << false;
    QTest::newRow("layer at 64") << 64 << false << true;
    QTest::newRow("layer at 65") << 65 << false << false;
}

void tst_LayerHierarchy::depthLimits()
{
    QFETCH(int, depth);
    QFETCH(bool, isGroup);
    QFETCH(bool, valid);
    const std::vector<ProjectLayerRecord> records = chain(depth, isGroup);
    QCOMPARE(isValid(records), valid);
    // isValid() hides the error, so the list is validated again here to check the error's kind and
    // message.
    if (!valid) {
        try {
            LayerHierarchy::validate(records);
        } catch (const ProjectError &error) {
            QCOMPARE(int(error.kind), 0);
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("This is not a valid Vellanor project, or its metadata is damaged."));
        }
    }
}

void tst_LayerHierarchy::listedDepths()
{
    // Depth 64 is the deepest listed; a layer at 65 is left out.
    const std::vector<LayerHierarchy::Entry> at64 = LayerHierarchy::entries(chain(64, false), false, {});
    // 64 groups plus the last layer make 65 entries, at depths 0 to 64.
    QCOMPARE(at64.size(), size_t(65));
    QCOMPARE(at64.back().record.name, QStringLiteral("last"));
    QCOMPARE(at64.back().depth, 64);
    const std::vector<LayerHierarchy::Entry> at65 = LayerHierarchy::entries(chain(65, false), false, {});
    // Of 66 records, the layer at depth 65 is dropped. Listing still shows the group G64 at depth
    // 64, a position that validation would reject.
    QCOMPARE(at65.size(), size_t(65));
    QCOMPARE(at65.back().record.name, QStringLiteral("G64"));
}

void tst_LayerHierarchy::effectiveOpacity()
{
    ProjectLayerRecord outer = record(QStringLiteral("outer"), std::nullopt, true);
    outer.opacity = 0.5;
    ProjectLayerRecord inner = record(QStringLiteral("inner"), outer.id, true);
    inner.opacity = 0.5;
    ProjectLayerRecord leaf = record(QStringLiteral("leaf"), inner.id);
    leaf.opacity = 0.5;
    std::map<QUuid, ProjectLayerRecord> byId{{outer.id, outer}, {inner.id, inner}, {leaf.id, leaf}};
    // Three factors of 0.5 multiply to 0.125: the leaf's own and those of its two enclosing
    // groups.
    QCOMPARE(leaf.effectiveOpacity(byId), 0.125);

    // Absent opacities count as 1.
    ProjectLayerRecord plainGroup = record(QStringLiteral("g"), std::nullopt, true);
    ProjectLayerRecord plain = record(QStringLiteral("p"), plainGroup.id);
    QCOMPARE(plain.effectiveOpacity({{plainGroup.id, plainGroup}, {plain.id, plain}}), 1.0);

    // A parent missing from the map ends the product there.
    byId.erase(outer.id);
    // Without outer, the product is leaf times inner, 0.5 * 0.5 = 0.25. The missing parent is not
    // an error.
    QCOMPARE(leaf.effectiveOpacity(byId), 0.25);

    // The live-layer front end, hidden groups included.
    ImageLayer group(QStringLiteral("G"), QSizeF(1, 1));
    group.isGroup = true;
    group.opacity = 0.4;
    group.isVisible = false;
    ImageLayer layer(QStringLiteral("L"), QSizeF(1, 1));
    layer.parentID = group.id;
    layer.opacity = 0.5;
    // 0.4 * 0.5 = 0.2: the hidden group contributes its opacity, since visibility is a separate
    // matter.
    QCOMPARE(layer.effectiveOpacity({{group.id, group}, {layer.id, layer}}), 0.2);
}

void tst_LayerHierarchy::effectiveOpacityCapsAt64Groups()
{
    // 70 enclosing groups of 0.5: only the 64 nearest count.
    std::map<QUuid, std::pair<double, std::optional<QUuid>>> table;
    std::optional<QUuid> parent;
    for (int i = 0; i < 70; ++i) {
        const QUuid id = QUuid::createUuid();
        table[id] = {0.5, parent};
        // Each new group goes inside the previous one, so after the loop parent names the
        // innermost group, where the walk begins.
        parent = id;
    }
    // The lookup returns a group's opacity and its parent's id, or nullopt for an unknown id, so
    // the function works without knowing where the layers are stored.
    const double result = LayerOpacity::effective(1.0, parent, [&](QUuid id) {
        const auto found = table.find(id);
        return found == table.end()
            ? std::optional<std::pair<double, std::optional<QUuid>>>()
            : std::optional(found->second);
    });
    // 64 factors of 0.5 give 2^-64, while counting the full 70 would give 2^-70.
    QCOMPARE(result, std::ldexp(1.0, -64));

    // A group that names itself stops after 64 steps too.
    const QUuid loop = QUuid::createUuid();
    // This lookup ignores the id and always names the same parent, so nothing but the step limit
    // can end the walk.
    const double looped = LayerOpacity::effective(1.0, loop, [&](QUuid) {
        return std::optional(std::pair<double, std::optional<QUuid>>(0.5, loop));
    });
    QCOMPARE(looped, std::ldexp(1.0, -64));
}

void tst_LayerHierarchy::recordOfGroup()
{
    ImageLayer group(QStringLiteral("Group 1"), QSizeF(100, 50));
    group.isGroup = true;
    const ProjectLayerRecord r = group.hierarchyRecord();
    QCOMPARE(r.id, group.id);
    QCOMPARE(r.name, QStringLiteral("Group 1"));
    QVERIFY(r.isVisible);
    QCOMPARE(r.transform, group.transform);
    // A group has neither pixels nor a mask, so these fields stay absent rather than being given
    // default values.
    QVERIFY(!r.imageFile && !r.maskFile && !r.maskEnabled && !r.maskPlacement && !r.maskLinked);
    QCOMPARE(r.isGroup, std::optional(true));
    // Opacity and blend mode, by contrast, are recorded even at their defaults.
    QCOMPARE(r.opacity, std::optional(1.0));
    QCOMPARE(r.blendMode, std::optional(LayerBlendMode::normal));
    QVERIFY(!r.parentID && !r.maskSourceID && !r.adjustment && !r.shape && !r.effects && !r.text);
}

void tst_LayerHierarchy::recordOfMaskedLayer()
{
    ImageLayer layer(raster(4, 3), QPointF(2, 3));
    // A fixed id makes the file names predictable: they use the id in upper case without braces,
    // followed by .png for the image and .mask.png for the mask.
    layer.id = QUuid(QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"));
    LayerTransform placement = layer.transform;
    placement.x += 10;
    // The mask is off, unlinked and shifted by 10 in x from the layer, so each mask field in the
    // record has to differ from what a plain linked mask would give.
    layer.mask = LayerMask(maskRaster(), false, placement, false);
    layer.opacity = 0.25;
    layer.blendMode = LayerBlendMode::screen;
    const QUuid parent = QUuid::createUuid();
    layer.parentID = parent;
    layer.maskSourceID = parent;
    const ProjectLayerRecord r = layer.hierarchyRecord();
    QCOMPARE(r.imageFile, std::optional(QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427.png")));
    QCOMPARE(r.maskFile,
             std::optional(QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427.mask.png")));
    QCOMPARE(r.maskEnabled, std::optional(false));
    QCOMPARE(r.maskLinked, std::optional(false));
    QCOMPARE(r.maskPlacement, std::optional(placement));
    QCOMPARE(r.isGroup, std::optional(false));
    QCOMPARE(r.opacity, std::optional(0.25));
    QCOMPARE(r.blendMode, std::optional(LayerBlendMode::screen));
    QCOMPARE(r.parentID, std::optional(parent));
    QCOMPARE(r.maskSourceID, std::optional(parent));

    // A linked mask without placement keeps the placement absent.
    layer.mask = LayerMask(maskRaster(), true, std::nullopt, true);
    QVERIFY(!layer.hierarchyRecord().maskPlacement);
    QCOMPARE(layer.hierarchyRecord().maskEnabled, std::optional(true));
}

void tst_LayerHierarchy::recordDropsStaleShapeAndText()
{
    ImageLayer layer(raster(4, 4), QPointF(0, 0));
    LayerShapeStyle shapeStyle;
    shapeStyle.kind = ShapeKind::ellipse;
    shapeStyle.red = 1;
    LayerTextStyle textStyle;
    textStyle.content = QStringLiteral("Hello");
    textStyle.fontSize = 12;
    // Shape and text remember the identity of the image they belong to. The record includes them
    // only while the layer still holds that very image.
    layer.shape = LayerShape{shapeStyle, layer.image->identity()};
    layer.text = LayerText{textStyle, layer.image->identity()};
    QCOMPARE(layer.hierarchyRecord().shape, std::optional(shapeStyle));
    QCOMPARE(layer.hierarchyRecord().text, std::optional(textStyle));

    // Painting gives the layer new pixels: the shape and text are plain pixels now.
    layer.image = raster(4, 4);
    QVERIFY(!layer.hierarchyRecord().shape);
    QVERIFY(!layer.hierarchyRecord().text);
}

// Applies the same tree rules to live layers, which answer with a bool instead of an exception.
void tst_LayerHierarchy::liveLayersValidity()
{
    ImageLayer group(QStringLiteral("G"), QSizeF(1, 1));
    group.isGroup = true;
    ImageLayer child(raster(2, 2), QPointF(0, 0));
    child.parentID = group.id;
    QVERIFY(isValidHierarchy({group, child}));
    QVERIFY(isValidHierarchy({}));

    ImageLayer groupWithPixels = group;
    // Pixels on a live group are the counterpart of an image file on a group record, and are
    // refused as well.
    groupWithPixels.image = raster(2, 2);
    QVERIFY(!isValidHierarchy({groupWithPixels, child}));

    ImageLayer twin = child;
    // twin keeps child's id, and clearing its parent shows that the id must be unique across the
    // whole list, not just within one group.
    twin.parentID.reset();
    QVERIFY(!isValidHierarchy({group, child, twin}));

    ImageLayer plainParent = group;
    // Keeps the id but drops the flag, so the child's parent exists and still can't hold it.
    plainParent.isGroup = false;
    QVERIFY(!isValidHierarchy({plainParent, child}));
}

QTEST_GUILESS_MAIN(tst_LayerHierarchy)
#include "tst_LayerHierarchy.moc"
