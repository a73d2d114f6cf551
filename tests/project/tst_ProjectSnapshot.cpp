/*
 * Checks that equality of the project records notices a change in each field listed here, and that
 * a changed value still equals its own copy. The tests hand checkChanges a base value and a list
 * of named edits, and it tries each edit on a new copy of the base. Records and manifests compare
 * by value, while the images and masks of a snapshot are equal only if they share the same raster.
 * Nothing finds a new field by itself: it needs a row of its own.
 */
#include "document/ProjectSnapshot.h"

#include "support/TestSupport.h"

#include <QtTest>

#include <functional>

class tst_ProjectSnapshot : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void layerRecordEqualityDistinguishesEveryField();
    void manifestEqualityDistinguishesEveryField();
    void rastersCompareByIdentity();
};

namespace {
// Fixed, so that edits which set a null or a newly made id are sure to differ from it.
const QUuid layerId = QUuid::fromString(QStringLiteral("{6f1c2d3e-0000-4000-8000-000000000001}"));

template<typename T>
void checkChanges(const T &base, const std::vector<std::pair<const char *, std::function<void(T &)>>> &changes)
{
    // Each edit starts from the base again, so edits do not add up and a failure names one field.
    // An edit has to set something the base does not have, or the first check fails.
    for (const auto &[name, change] : changes) {
        T changed = base;
        change(changed);
        QVERIFY2(!(changed == base), name);
        // Catches an equality that is false even between a value and its copy once the field is
        // set.
        const T copy = changed;
        QVERIFY2(copy == changed, name);
    }
}

// Each call makes new pixels, so two calls with the same argument give images that look alike but
// have different identities.
ImportedImage image(uchar red)
{
    const QImage pixels = TestSupport::solidImage(2, 2, red, 0, 0, 255);
    return ImportedImage(pixels, pixels, QStringLiteral("layer"));
}
} // namespace

void tst_ProjectSnapshot::layerRecordEqualityDistinguishesEveryField()
{
    ProjectLayerRecord base;
    base.id = layerId;
    base.name = QStringLiteral("Layer 1");
    // Several edits set a value that could pass for a default, such as an empty imageFile, false
    // for isGroup or 1.0 for opacity. They still have to count as changes, because the base leaves
    // these fields unset and unset is not equal to a default written out.
    checkChanges<ProjectLayerRecord>(base, {
        {"id", [](auto &r) { r.id = QUuid::createUuid(); }},
        {"name", [](auto &r) { r.name = QStringLiteral("layer 1"); }},
        {"isVisible", [](auto &r) { r.isVisible = false; }},
        {"transform", [](auto &r) { r.transform.angle = 1; }},
        {"imageFile", [](auto &r) { r.imageFile = QString(); }},
        {"parentID", [](auto &r) { r.parentID = QUuid(); }},
        {"isGroup", [](auto &r) { r.isGroup = false; }},
        {"opacity", [](auto &r) { r.opacity = 1.0; }},
        {"blendMode", [](auto &r) { r.blendMode = LayerBlendMode::normal; }},
        {"maskFile", [](auto &r) { r.maskFile = QStringLiteral("x.mask.png"); }},
        {"maskEnabled", [](auto &r) { r.maskEnabled = true; }},
        {"maskSourceID", [](auto &r) { r.maskSourceID = layerId; }},
        {"adjustment", [](auto &r) { r.adjustment = LayerAdjustment(); }},
        {"maskPlacement", [](auto &r) { r.maskPlacement = r.transform; }},
        {"maskLinked", [](auto &r) { r.maskLinked = true; }},
        {"shape", [](auto &r) { r.shape = LayerShapeStyle(); }},
        {"effects", [](auto &r) { r.effects = LayerEffects(); }},
        {"text", [](auto &r) { r.text = LayerTextStyle(); }},
    });
}

void tst_ProjectSnapshot::manifestEqualityDistinguishesEveryField()
{
    ProjectManifest base;
    base.format = QStringLiteral("com.tavrisk.project");
    base.version = 11;
    base.colorSpace = QStringLiteral("sRGB");
    // The layer content edit calls front(), which needs a layer to be there. The layer count edit
    // adds a second default record, so only the number of layers tells the two lists apart.
    base.layers.resize(1);
    checkChanges<ProjectManifest>(base, {
        {"format", [](auto &m) { m.format = QStringLiteral("com.tavrisk.Project"); }},
        {"version", [](auto &m) { m.version = 10; }},
        {"colorSpace", [](auto &m) { m.colorSpace = QStringLiteral("srgb"); }},
        {"resolution", [](auto &m) { m.resolution = 72.0; }},
        {"documentID", [](auto &m) { m.documentID = layerId; }},
        {"width", [](auto &m) { m.width = 1; }},
        {"height", [](auto &m) { m.height = 1; }},
        {"activeLayerID", [](auto &m) { m.activeLayerID = QUuid(); }},
        {"layer count", [](auto &m) { m.layers.emplace_back(); }},
        {"layer content", [](auto &m) { m.layers.front().opacity = 0.5; }},
        {"no guides is not an empty list", [](auto &m) { m.guides.emplace(); }},
    });
    // The guide edits reach through the optional list to its first guide, so they need a base that
    // has one; the base above has no list at all.
    ProjectManifest withGuide = base;
    withGuide.guides = std::vector<CanvasGuide>{{layerId, CanvasGuide::vertical, 10}};
    checkChanges<ProjectManifest>(withGuide, {
        {"guide id", [](auto &m) { m.guides->front().id = QUuid(); }},
        {"guide axis", [](auto &m) { m.guides->front().axis = CanvasGuide::horizontal; }},
        {"guide position", [](auto &m) { m.guides->front().position = 10.5; }},
    });
    // The extra parentheses keep the commas inside the braces from being taken as separators
    // between macro arguments.
    QCOMPARE((ProjectManifest::Header{QStringLiteral("a"), 1}), (ProjectManifest::Header{QStringLiteral("a"), 1}));
    QVERIFY((ProjectManifest::Header{QStringLiteral("a"), 1}) != (ProjectManifest::Header{QStringLiteral("a"), 2}));
}

void tst_ProjectSnapshot::rastersCompareByIdentity()
{
    // One raster serves as image and mask, and the key and extra mask edits below use it again.
    // These edits bring in no new identity, so the difference can only come from the keys or the
    // number of entries.
    const ImportedImage red = image(255);
    ProjectSnapshot base;
    base.images.emplace(layerId, red);
    base.masks.emplace(layerId, red);

    ProjectSnapshot sharing = base; // copies share the pixels and so the identity
    QVERIFY(sharing == base);

    checkChanges<ProjectSnapshot>(base, {
        // Same pixels, made anew: another image.
        {"image with equal pixels", [](auto &s) { s.images.at(layerId) = image(255); }},
        {"mask with equal pixels", [](auto &s) { s.masks.at(layerId) = image(255); }},
        {"image key", [&](auto &s) { s.images.clear(); s.images.emplace(QUuid(), red); }},
        {"extra mask", [&](auto &s) { s.masks.emplace(QUuid(), red); }},
        {"manifest", [](auto &s) { s.manifest.width = 5; }},
    });
}

QTEST_GUILESS_MAIN(tst_ProjectSnapshot)
#include "tst_ProjectSnapshot.moc"
