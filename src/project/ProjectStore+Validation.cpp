/*
 * Checks a manifest in stages, leaving it unchanged; a broken rule ends the whole check by
 * exception, so later stages may rely on earlier ones. Format and version come first because later
 * rules compare the version with the firstVersionWith constants. Canvas size and layer count
 * follow, then the rules a single record can answer alone, then those that need the whole layer
 * list, and last the active layer and the guides. The helpers keep no state between calls.
 */
#include "project/ProjectStore.h"

#include "document/LayerHierarchy.h"
#include "render/LiveMaskGraph.h"

#include "document/ProjectError.h"
#include "document/UuidString.h"

#include <QHash>
#include <QSet>

#include <cmath>
#include <limits>

namespace {

// Each of these constants is the lowest manifest version that may use the feature. They are
// compared with >=, so a feature stays allowed in later versions.
constexpr qint64 firstVersionWithGroups = 2;
constexpr qint64 firstVersionWithOpacityAndBlend = 3;
constexpr qint64 firstVersionWithLayerMasks = 4;
constexpr qint64 firstVersionWithLiveMasks = 5;
constexpr qint64 firstVersionWithGroupMasks = 6;
constexpr qint64 firstVersionWithAdjustments = 7;
constexpr qint64 firstVersionWithGroupOpacityAndGuides = 8;
constexpr qint64 firstVersionWithBlurAndNoise = 9;
constexpr qint64 firstVersionWithColorRuns = 10;
constexpr qint64 firstVersionWithFontRuns = 11;
// Counted in UTF-8 bytes, not characters: a name of ten "é" uses 20 of them.
constexpr qsizetype maxNameBytes = DocumentLimits::maxLayerNameBytes;
constexpr double maxGuideOffset = 1'000'000;

[[noreturn]] void refuse(ProjectError::Kind kind = ProjectError::invalidProject)
{
    throw ProjectError(kind);
}

// The condition is evaluated before the call, so a test on an optional must guard itself within
// the same expression, as in "!x || x->isValid()". A separate require beforehand also works, since
// it does not return on failure.
void require(bool condition, ProjectError::Kind kind = ProjectError::invalidProject)
{
    if (!condition)
        refuse(kind);
}

// A NaN fails every range.
bool within(double value, double low, double high)
{
    return value >= low && value <= high;
}

// A record without the flag counts as an ordinary layer.
bool isGroup(const ProjectLayerRecord &record)
{
    return record.isGroup.value_or(false);
}

bool isColour(double red, double green, double blue)
{
    return within(red, 0, 1) && within(green, 0, 1) && within(blue, 0, 1);
}

// Every number of a stored shape must survive the JSON text (which cannot hold a NaN or an
// infinity) and make sense to the shape renderer: colour components 0 to 1, a corner radius and a
// line width that are finite and not negative, finite line ends.
bool shapeStyleIsValid(const LayerShapeStyle &shape)
{
    const auto isFinitePoint = [](const std::optional<QPointF> &point) {
        // An absent point passes; only a point that is present must have finite coordinates.
        return !point || (std::isfinite(point->x()) && std::isfinite(point->y()));
    };
    return isColour(shape.red, shape.green, shape.blue) && std::isfinite(shape.cornerRadius)
        && shape.cornerRadius >= 0 && (!shape.lineWidth || (std::isfinite(*shape.lineWidth) && *shape.lineWidth >= 0))
        && isFinitePoint(shape.start) && isFinitePoint(shape.end);
}

// What a stored shape must hold: numbers the editor can carry (the JSON text cannot hold others).
bool shapeStyleIsHeld(const LayerShapeStyle &shape)
{
    const auto isFinitePoint = [](const std::optional<QPointF> &point) {
        return !point || (std::isfinite(point->x()) && std::isfinite(point->y()));
    };
    // No ranges are applied here: a red of 1.5 or a corner radius of -2 passes, though
    // shapeStyleIsValid refuses both.
    return std::isfinite(shape.red) && std::isfinite(shape.green) && std::isfinite(shape.blue)
        && std::isfinite(shape.cornerRadius) && (!shape.lineWidth || std::isfinite(*shape.lineWidth))
        && isFinitePoint(shape.start) && isFinitePoint(shape.end);
}

// Applies the rules that need only one record and the manifest version. The check argument matters
// to the shape rule alone; all other rules are the same for saving and loading.
void validateFirstPass(const ProjectLayerRecord &record, qint64 version, ProjectStore::Check check)
{
    if (record.text) {
        // Text alone is not enough: the record must also name an image file.
        require(record.text->isValid() && record.imageFile.has_value());
        require(!record.text->colorRuns || version >= firstVersionWithColorRuns);
        require(!record.text->fontRuns || version >= firstVersionWithFontRuns);
        require(!record.adjustment);
    }
    if (record.adjustment) {
        const AdjustmentKind kind = record.adjustment->kind;
        require(version >= firstVersionWithAdjustments && !isGroup(record) && !record.imageFile
                && record.adjustment->isValid());
        // Adjustments came in two steps: at version 8 these three kinds are refused while the
        // others pass, and from version 9 they pass too.
        require(version >= firstVersionWithBlurAndNoise
                || (kind != AdjustmentKind::addNoise && kind != AdjustmentKind::gaussianBlur
                    && kind != AdjustmentKind::motionBlur));
    }
    if (record.maskFile) {
        // Group masks came later than layer masks: at version 5 a mask on a layer passes and one
        // on a group is refused.
        require(version >= (isGroup(record) ? firstVersionWithGroupMasks : firstVersionWithLayerMasks));
        require(*record.maskFile == uuidString(record.id) + QStringLiteral(".mask.png"));
    }
    require(!record.maskEnabled || record.maskFile);
    require(!record.maskPlacement || (record.maskFile && record.maskPlacement->isValid()));
    // Effects and shapes hold numbers that the JSON text cannot carry when they are not finite:
    // a project holding them would be written but could never be read again.
    require(!record.effects || record.effects->isValid());
    require(!record.shape
            || (check == ProjectStore::Check::forSaving ? shapeStyleIsValid(*record.shape)
                                                        : shapeStyleIsHeld(*record.shape)));

    // Absent values take the neutral defaults, so a version 2 record passes with no opacity or
    // with 1.0, but not with 0.5.
    const double opacity = record.opacity.value_or(1.0);
    const LayerBlendMode blendMode = record.blendMode.value_or(LayerBlendMode::normal);
    require(std::isfinite(opacity) && within(opacity, 0, 1));
    require(version >= firstVersionWithOpacityAndBlend || (opacity == 1.0 && blendMode == LayerBlendMode::normal));
    if (isGroup(record)) {
        // Groups must blend normally in every version; only their opacity was opened up later.
        require(blendMode == LayerBlendMode::normal);
        require(version >= firstVersionWithGroupOpacityAndGuides || opacity == 1.0);
    }
}

} // namespace

void ProjectStore::validate(const ProjectManifest &manifest, Check check)
{
    require(manifest.format == QLatin1StringView("com.tavrisk.project"));
    const qint64 version = manifest.version;
    // Must precede every version-dependent rule. The error carries the version found, unlike the
    // plain invalidProject given for a wrong format.
    if (version < ProjectError::lowestSupportedVersion || version > ProjectError::highestSupportedVersion)
        throw ProjectError::unsupportedVersion(version);
    require(manifest.colorSpace == QLatin1StringView("sRGB"));
    require(!manifest.resolution || within(*manifest.resolution, 1, 9600));
    require(manifest.width >= 1 && manifest.width <= DocumentLimits::maxSide, ProjectError::overLimits);
    require(manifest.height >= 1 && manifest.height <= DocumentLimits::maxSide, ProjectError::overLimits);
    // Bounds the layer loops below, so it comes before them.
    require(manifest.layers.size() <= size_t(maxLayers), ProjectError::overLimits);

    for (const ProjectLayerRecord &record : manifest.layers)
        validateFirstPass(record, version, check);

    LayerHierarchy::validate(manifest.layers);
    LiveMaskGraph::validate(manifest.layers);

    QSet<QUuid> layerIds;
    if (manifest.layers.empty()) {
        // With no layers there is nothing an active ID could refer to, so it must be absent.
        require(!manifest.activeLayerID);
    } else {
        for (const ProjectLayerRecord &record : manifest.layers) {
            require(version >= firstVersionWithLiveMasks || !record.maskSourceID);
            require(version >= firstVersionWithGroups || !isGroup(record));
        }
        layerIds.reserve(qsizetype(manifest.layers.size()));
        for (const ProjectLayerRecord &record : manifest.layers) {
            require(!record.name.trimmed().isEmpty() && record.name.toUtf8().size() <= maxNameBytes);
            // The name must be exactly the one derived from the layer's ID, so a manifest cannot
            // point a layer at some other path.
            require(!record.imageFile || *record.imageFile == uuidString(record.id) + QStringLiteral(".png"));
            require(record.transform.isValid());
            layerIds.insert(record.id);
        }
    }
    require(!manifest.activeLayerID || layerIds.contains(*manifest.activeLayerID));

    if (manifest.guides) {
        const std::vector<CanvasGuide> &guides = *manifest.guides;
        // An older manifest may carry an empty guide list, but not a guide.
        if (version < firstVersionWithGroupOpacityAndGuides)
            require(guides.empty());
        else
            require(guides.size() <= size_t(maxGuides), ProjectError::overLimits);
        QSet<QUuid> guideIds;
        for (const CanvasGuide &guide : guides) {
            require(!guideIds.contains(guide.id));
            // The absolute value allows guides on both sides of zero: -1,000,000 passes,
            // 1,000,000.5 does not, and neither does a NaN.
            require(within(std::abs(guide.position), 0, maxGuideOffset));
            guideIds.insert(guide.id);
        }
    }
}
