#pragma once

#include "document/LayerEffectKind.h"
#include "document/PaletteColor.h"

#include <QPointF>
#include <QUuid>

#include <optional>
#include <vector>

// The effect records a layer may carry. Each begins with `enabled`: unset means switched on, so a
// freshly added effect is on without storing a flag. Sizes, distances and blurs are in document
// pixels, angles in degrees, colours and opacities 0 to 1. Values are not clamped: isValid()
// reports anything out of range (NaN and infinities included) and the session refuses to store
// such a set. All of them are plain values, safe to copy to render jobs on any thread.

struct StrokeEffect
{
    std::optional<bool> enabled;
    double size = 0; // stroke width, 0 to 500
    PaletteColor color;
    double opacity = 0;
    bool inside = false; // the stroke lies inside the layer's edge instead of outside

    bool isValid() const;
    friend bool operator==(const StrokeEffect &, const StrokeEffect &) = default;
};

struct ShadowEffect
{
    std::optional<bool> enabled;
    double angle = 0;    // -360 to 360
    double distance = 0; // 0 to 5000
    double blur = 0;     // 0 to 500
    PaletteColor color;
    double opacity = 0;

    bool isValid() const;
    // (-cos(angle) * distance, sin(angle) * distance), y pointing down: 90 degrees falls
    // straight down.
    QPointF offset() const;
    friend bool operator==(const ShadowEffect &, const ShadowEffect &) = default;
};

struct ColorOverlayEffect
{
    std::optional<bool> enabled;
    PaletteColor color;
    double opacity = 0;

    bool isValid() const;
    friend bool operator==(const ColorOverlayEffect &, const ColorOverlayEffect &) = default;
};

// The same members and rules as ShadowEffect, a type of its own.
struct InnerShadowEffect
{
    std::optional<bool> enabled;
    double angle = 0;
    double distance = 0;
    double blur = 0;
    PaletteColor color;
    double opacity = 0;

    bool isValid() const;
    QPointF offset() const;
    friend bool operator==(const InnerShadowEffect &, const InnerShadowEffect &) = default;
};

struct OuterGlowEffect
{
    std::optional<bool> enabled;
    double size = 0; // glow reach, 0 to 500
    PaletteColor color;
    double opacity = 0;

    bool isValid() const;
    friend bool operator==(const OuterGlowEffect &, const OuterGlowEffect &) = default;
};

// The same members and rules as OuterGlowEffect, a type of its own.
struct InnerGlowEffect
{
    std::optional<bool> enabled;
    double size = 0;
    PaletteColor color;
    double opacity = 0;

    bool isValid() const;
    friend bool operator==(const InnerGlowEffect &, const InnerGlowEffect &) = default;
};

// One optional record per kind, in kind order; a present record means the effect was added.
// Every operation taking a kind throws std::logic_error "unknown effect kind" for a value
// outside 0 to 5.
struct LayerEffects
{
    static constexpr double maxSize = 500;
    static constexpr double maxAngle = 360;
    static constexpr double maxDistance = 5000;
    static constexpr double maxBlur = 500;

    std::optional<StrokeEffect> stroke;
    std::optional<ShadowEffect> shadow;
    std::optional<ColorOverlayEffect> colorOverlay;
    std::optional<InnerShadowEffect> innerShadow;
    std::optional<OuterGlowEffect> outerGlow;
    std::optional<InnerGlowEffect> innerGlow;

    friend bool operator==(const LayerEffects &, const LayerEffects &) = default;

    // Every present record valid: every number finite and within its range. The empty set is
    // valid.
    bool isValid() const;
    bool isEmpty() const;

    bool contains(LayerEffectKind kind) const;
    // The present kinds, in kind order whatever order they were added in.
    std::vector<LayerEffectKind> kinds() const;
    // False when absent; otherwise the record's flag, an unset flag counting as on.
    bool isEnabled(LayerEffectKind kind) const;
    std::optional<PaletteColor> color(LayerEffectKind kind) const;
    // Does nothing when the record is absent.
    void setColor(const PaletteColor &color, LayerEffectKind kind);
    void remove(LayerEffectKind kind);
    // Sets the flag (it becomes set, even to true); does nothing when the record is absent.
    void setEnabled(bool enabled, LayerEffectKind kind);
    // The record of the kind becomes the source's, absence included.
    void take(const LayerEffects &source, LayerEffectKind kind);

    // Only the present records that are not switched off: what renderers draw.
    LayerEffects visible() const;
    // Pixel lengths multiplied by the factor and capped at their maximum (a NaN product becomes
    // the cap); angles, colours, opacities and flags kept. Used when the image is resized.
    LayerEffects scaled(double factor) const;
};

// One effect row of one layer.
struct LayerEffectSelection
{
    QUuid layerID;
    LayerEffectKind kind = LayerEffectKind::stroke;

    friend bool operator==(const LayerEffectSelection &, const LayerEffectSelection &) = default;
};
