/*
 * Builds project manifests and snapshots in memory from fixed ids and arithmetic pixel patterns,
 * so equal arguments give equal results on each run. The builders stack: layer() makes a bare
 * record, givePixels() and giveMask() add file names to it, and snapshotOf() makes a raster for
 * each name it finds. File names come from the record's id, so the id has to be set before they
 * are given. A snapshot ties a raster to its layer by that same id, and code that fills the raster
 * maps by hand must use it as the key too.
 */
#pragma once

// Projects built in the tests of the project store: one of every kind of layer a manifest can
// hold, and small rasters with known pixels.

#include "raster/ImportedImage.h"
#include "document/ProjectSnapshot.h"
#include "document/UuidString.h"

#include <QImage>
#include <QUuid>

namespace ProjectFixtures {

// Only the last byte varies, and n is narrowed to uchar, so ids are distinct for n from 0 to 255
// and then repeat: fixedId(256) equals fixedId(0). Within everyKindManifest() layers take 1 to 7,
// guides 100 and 101, and the document 200, which keeps them apart.
inline QUuid fixedId(int n)
{
    return QUuid(0x0f8fad5b, 0xd9cb, 0x469f, 0xa1, 0x65, 0x70, 0x86, 0x77, 0x28, 0x95, uchar(n));
}

// Premultiplied RGBA pixels with every alpha level along x and colour no brighter than alpha.
inline QImage colourRaster(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // 37 shares no factor with 256, so alpha does not repeat along a row until 256 pixels
            // have passed.
            const int alpha = (x * 37 + y * 11 + seed * 53) % 256;
            // The factor runs from 0/6 to 6/6 and the product is taken before the integer
            // division, so red never exceeds alpha, as a premultiplied format requires. With x =
            // 1, y = 0 and seed = 1, alpha is 90, red 90 * 2 / 6 = 30 and green 90 * 1 / 4 = 22.
            row[4 * x + 0] = uchar(alpha * ((x + seed) % 7) / 6);
            row[4 * x + 1] = uchar(alpha * ((y + seed) % 5) / 4);
            row[4 * x + 2] = uchar(alpha);
            row[4 * x + 3] = uchar(alpha);
        }
    }
    return image;
}

inline QImage greyRaster(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        // QImage pads its rows to four bytes, so each row is fetched through scanLine() instead of
        // stepping on by width.
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x)
            row[x] = uchar((x * 13 + y * 7 + seed * 31) % 256);
    }
    return image;
}

// The thumbnail fits in 96 x 96 and is never enlarged, because the box is first cut to the image's
// own size: 100 x 50 gives a 96 x 50 box and a 96 x 48 thumbnail, while 16 x 8 stays as it is.
inline ImportedImage raster(const QImage &image, const QString &name = QStringLiteral("raster"))
{
    return ImportedImage(image, image.scaled(QSize(96, 96).boundedTo(image.size()), Qt::KeepAspectRatio), name);
}

inline LayerTransform placement(double x, double y, double width, double height)
{
    LayerTransform transform;
    transform.x = x;
    transform.y = y;
    transform.width = width;
    transform.height = height;
    return transform;
}

// Neither imageFile nor maskFile is set here, so snapshotOf() makes no raster for a record left
// like this. The 16 x 8 placement matches the default raster size of snapshotOf().
inline ProjectLayerRecord layer(int n, const QString &name)
{
    ProjectLayerRecord record;
    record.id = fixedId(n);
    record.name = name;
    record.transform = placement(0, 0, 16, 8);
    record.isGroup = false;
    record.opacity = 1.0;
    record.blendMode = LayerBlendMode::normal;
    return record;
}

// Sets the name alone; the raster itself has to be put into the snapshot's images under the same
// id.
inline void givePixels(ProjectLayerRecord &record)
{
    record.imageFile = uuidString(record.id) + QStringLiteral(".png");
}

inline void giveMask(ProjectLayerRecord &record)
{
    record.maskFile = uuidString(record.id) + QStringLiteral(".mask.png");
    record.maskEnabled = true;
    record.maskLinked = true;
}

inline ProjectManifest emptyManifest(int width = 40, int height = 30)
{
    ProjectManifest manifest;
    manifest.format = QStringLiteral("com.tavrisk.project");
    manifest.version = 11;
    manifest.colorSpace = QStringLiteral("sRGB");
    manifest.resolution = 72;
    manifest.documentID = fixedId(200);
    manifest.width = width;
    manifest.height = height;
    return manifest;
}

// Every kind of layer: pixels with mask and effects, a group with a mask, a child with a live
// mask, an adjustment layer, a text layer, a shape layer and a hidden turned layer; two guides.
inline ProjectManifest everyKindManifest()
{
    ProjectManifest manifest = emptyManifest();
    manifest.resolution = 300;

    ProjectLayerRecord painted = layer(1, QStringLiteral("Painted"));
    givePixels(painted);
    giveMask(painted);
    // These must follow giveMask(), which switches both on. The layer then has a mask that is
    // present but disabled, unlinked and placed apart from the layer.
    painted.maskEnabled = false;
    painted.maskLinked = false;
    painted.maskPlacement = placement(2.5, -3, 20, 10);
    painted.opacity = 0.5;
    painted.blendMode = LayerBlendMode::linearDodge;
    LayerEffects effects;
    // Across the six effects the leading optional flag occurs in all three states: unset, true and
    // false.
    effects.stroke = StrokeEffect{std::nullopt, 3, PaletteColor{1, 0, 0}, 1, false};
    effects.shadow = ShadowEffect{true, 120, 8, 4, PaletteColor{0, 0, 0}, 0.6};
    effects.colorOverlay = ColorOverlayEffect{false, PaletteColor{0.25, 0.5, 0.75}, 0.4};
    effects.innerShadow = InnerShadowEffect{std::nullopt, -45, 3, 2, PaletteColor{0.1, 0.1, 0.1}, 0.3};
    effects.outerGlow = OuterGlowEffect{std::nullopt, 10, PaletteColor{1, 1, 0.5}, 0.75};
    effects.innerGlow = InnerGlowEffect{true, 5, PaletteColor{1, 1, 1}, 0.2};
    painted.effects = effects;

    ProjectLayerRecord group = layer(2, QStringLiteral("Group"));
    group.isGroup = true;
    group.opacity = 0.8;
    giveMask(group);
    // An effects value with nothing in it, as opposed to a layer where effects was not assigned at
    // all.
    group.effects = LayerEffects{};

    ProjectLayerRecord child = layer(3, QStringLiteral("Child \u00e9t\u00e9"));
    givePixels(child);
    child.parentID = group.id;
    // The mask source lies outside the child's group, so the reference crosses the layer tree.
    child.maskSourceID = painted.id;

    ProjectLayerRecord adjustment = layer(4, QStringLiteral("Blur"));
    LayerAdjustment blur;
    blur.kind = AdjustmentKind::gaussianBlur;
    blur.blurRadius = 12.5;
    // Exposure and hue settings are filled in although the kind is a blur, so the record carries
    // more than its kind names.
    blur.exposureSettings = ExposureSettings{1, 0.1, 1.2};
    blur.hsvSettings = HueSaturationSettings(10, -20, 5, false, ColorRange::reds);
    adjustment.adjustment = blur;
    adjustment.parentID = group.id;

    ProjectLayerRecord text = layer(5, QStringLiteral("Title"));
    givePixels(text);
    LayerTextStyle style;
    style.content = QStringLiteral("Hello, world");
    style.fontName = QStringLiteral("DejaVu Sans");
    style.fontSize = 24;
    style.baseColor = PaletteColor{0.2, 0.3, 0.4};
    style.alignment = TextAlignment::center;
    style.tracking = 1.5;
    style.leading = 0;
    style.boxSize = QSizeF(200, 100);
    // Read as start and length, the runs cover "Hello" and "world"; the comma and space between
    // them have no run of their own.
    style.colorRuns = std::vector<LayerTextColorRun>{{0, 5, PaletteColor{1, 0, 0}}, {7, 5, PaletteColor{0, 0, 1}}};
    style.fontRuns = std::vector<LayerTextFontRun>{{0, 5, QStringLiteral("DejaVu Serif")}};
    text.text = style;

    ProjectLayerRecord shape = layer(6, QStringLiteral("Line"));
    givePixels(shape);
    LayerShapeStyle line;
    line.kind = ShapeKind::line;
    line.red = 0.5;
    line.lineWidth = 4;
    line.start = QPointF(0.1, 0.2);
    line.end = QPointF(0.9, 0.8);
    shape.shape = line;
    shape.blendMode = LayerBlendMode::luminosity;

    ProjectLayerRecord hidden = layer(7, QStringLiteral("Hidden"));
    givePixels(hidden);
    hidden.isVisible = false;
    hidden.transform = LayerTransform{-4.25, 7, 12, 6, 33.5, true, true, LayerSampling::nearest};

    manifest.layers = {painted, group, child, adjustment, text, shape, hidden};
    manifest.activeLayerID = child.id;
    manifest.guides = std::vector<CanvasGuide>{{fixedId(100), CanvasGuide::horizontal, 12.5},
                                               {fixedId(101), CanvasGuide::vertical, -4}};
    return manifest;
}

// The manifest with a raster for every imageFile and maskFile.
inline ProjectSnapshot snapshotOf(const ProjectManifest &manifest, int width = 16, int height = 8)
{
    ProjectSnapshot snapshot{manifest, {}, {}};
    int seed = 0;
    for (const ProjectLayerRecord &record : manifest.layers) {
        // The seed counts layers without rasters too, so a raster's pixels depend on its layer's
        // position in the list: the text layer, fifth, gets seed 5.
        ++seed;
        if (record.imageFile)
            snapshot.images.emplace(record.id, raster(colourRaster(width, height, seed), record.name));
        if (record.maskFile)
            snapshot.masks.emplace(record.id, raster(greyRaster(width, height, seed), record.name));
    }
    return snapshot;
}

} // namespace ProjectFixtures
