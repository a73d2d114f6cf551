/*
 * Validates, queries, edits and rescales a layer's optional effect records. Most operations that
 * take a kind go through withRecord, which picks the matching optional and hands it to a generic
 * lambda, so every record type must offer the members those lambdas use: enabled, color and
 * isValid(). Presence and being switched on are separate: contains(), kinds() and isEmpty() look
 * at presence, isEnabled() and visible() also at the flag.
 */
#include "document/LayerEffects.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace {

// Inclusive; false for NaN and for infinities outside the bounds.
bool inRange(double value, double low, double high)
{
    return value >= low && value <= high;
}

bool isUnit(double value)
{
    return inRange(value, 0, 1);
}

bool isValidColor(const PaletteColor &color)
{
    return isUnit(color.red) && isUnit(color.green) && isUnit(color.blue);
}

bool isValidShadow(double angle, double distance, double blur, const PaletteColor &color,
                   double opacity)
{
    return inRange(angle, -LayerEffects::maxAngle, LayerEffects::maxAngle)
        && inRange(distance, 0, LayerEffects::maxDistance) && inRange(blur, 0, LayerEffects::maxBlur)
        && isValidColor(color) && isUnit(opacity);
}

// Shared by stroke and both glows, whose sizes have the same limit.
bool isValidSized(double size, const PaletteColor &color, double opacity)
{
    return inRange(size, 0, LayerEffects::maxSize) && isValidColor(color) && isUnit(opacity);
}

// Angle 0 with distance 10 gives (-10, 0), a shift to the left; the angle is converted to radians
// for the library functions.
QPointF shadowOffset(double angle, double distance)
{
    const double theta = angle * std::numbers::pi / 180;
    return QPointF(-std::cos(theta) * distance, std::sin(theta) * distance);
}

// The NaN test is needed because a comparison with NaN is false and would let it through. Only the
// upper end is limited; a negative value is returned unchanged.
double capped(double value, double cap)
{
    return std::isnan(value) || value > cap ? cap : value;
}

// Calls f with the optional record of the kind; the records differ in type, so f is generic.
template<typename Effects, typename F>
decltype(auto) withRecord(Effects &effects, LayerEffectKind kind, F &&f)
{
    // Without this check an unknown kind would leave the switch and be treated as the inner glow.
    // In const callers Effects deduces to a const type, so f receives a const record.
    checkLayerEffectKind(kind);
    switch (kind) {
    case LayerEffectKind::stroke:
        return f(effects.stroke);
    case LayerEffectKind::dropShadow:
        return f(effects.shadow);
    case LayerEffectKind::colorOverlay:
        return f(effects.colorOverlay);
    case LayerEffectKind::innerShadow:
        return f(effects.innerShadow);
    case LayerEffectKind::outerGlow:
        return f(effects.outerGlow);
    case LayerEffectKind::innerGlow:
        break;
    }
    return f(effects.innerGlow);
}

template<typename Record>
bool isSwitchedOn(const std::optional<Record> &record)
{
    // An absent record is off; a present one with an unset flag is on.
    return record && record->enabled.value_or(true);
}

template<typename Record>
std::optional<Record> keptIfOn(const std::optional<Record> &record)
{
    return isSwitchedOn(record) ? record : std::nullopt;
}

} // namespace

bool StrokeEffect::isValid() const
{
    return isValidSized(size, color, opacity);
}

bool ShadowEffect::isValid() const
{
    return isValidShadow(angle, distance, blur, color, opacity);
}

QPointF ShadowEffect::offset() const
{
    return shadowOffset(angle, distance);
}

bool ColorOverlayEffect::isValid() const
{
    return isValidColor(color) && isUnit(opacity);
}

bool InnerShadowEffect::isValid() const
{
    return isValidShadow(angle, distance, blur, color, opacity);
}

QPointF InnerShadowEffect::offset() const
{
    return shadowOffset(angle, distance);
}

bool OuterGlowEffect::isValid() const
{
    return isValidSized(size, color, opacity);
}

bool InnerGlowEffect::isValid() const
{
    return isValidSized(size, color, opacity);
}

bool LayerEffects::isValid() const
{
    for (const LayerEffectKind kind : allLayerEffectKinds) {
        // An absent record counts as valid, which is why the empty set passes.
        const bool valid = withRecord(*this, kind, [](const auto &record) {
            return !record || record->isValid();
        });
        if (!valid)
            return false;
    }
    return true;
}

bool LayerEffects::isEmpty() const
{
    // A switched-off record still counts, so a set holding just a disabled stroke is not empty,
    // though its visible() is.
    return kinds().empty();
}

bool LayerEffects::contains(LayerEffectKind kind) const
{
    return withRecord(*this, kind, [](const auto &record) { return record.has_value(); });
}

std::vector<LayerEffectKind> LayerEffects::kinds() const
{
    std::vector<LayerEffectKind> result;
    // Walking the fixed kind list gives the result its order, independent of how the records were
    // added.
    for (const LayerEffectKind kind : allLayerEffectKinds) {
        if (contains(kind))
            result.push_back(kind);
    }
    return result;
}

bool LayerEffects::isEnabled(LayerEffectKind kind) const
{
    return withRecord(*this, kind, [](const auto &record) { return isSwitchedOn(record); });
}

std::optional<PaletteColor> LayerEffects::color(LayerEffectKind kind) const
{
    // The return type is spelled out because the two returns, nullopt and a colour, would
    // otherwise deduce to different types.
    return withRecord(*this, kind, [](const auto &record) -> std::optional<PaletteColor> {
        if (!record)
            return std::nullopt;
        return record->color;
    });
}

void LayerEffects::setColor(const PaletteColor &color, LayerEffectKind kind)
{
    withRecord(*this, kind, [&color](auto &record) {
        // Dereferencing an empty optional is undefined, so the guard is what makes an absent
        // record a no-op.
        if (record)
            record->color = color;
    });
}

void LayerEffects::remove(LayerEffectKind kind)
{
    // Discards the record's colour, size and other values, whereas setEnabled(false) keeps them
    // for switching on again.
    withRecord(*this, kind, [](auto &record) { record.reset(); });
}

void LayerEffects::setEnabled(bool enabled, LayerEffectKind kind)
{
    withRecord(*this, kind, [enabled](auto &record) {
        if (record)
            record->enabled = enabled;
    });
}

LayerEffects LayerEffects::visible() const
{
    // Starts with no records and copies over those that are on, flag included, so an unset flag
    // stays unset.
    LayerEffects result;
    result.stroke = keptIfOn(stroke);
    result.shadow = keptIfOn(shadow);
    result.colorOverlay = keptIfOn(colorOverlay);
    result.innerShadow = keptIfOn(innerShadow);
    result.outerGlow = keptIfOn(outerGlow);
    result.innerGlow = keptIfOn(innerGlow);
    return result;
}

LayerEffects LayerEffects::scaled(double factor) const
{
    // Works on a copy, leaving this set unchanged. With factor 2, a stroke size of 300 becomes 600
    // and is capped to 500, while a shadow distance of 1000 becomes 2000, below its own cap of
    // 5000.
    LayerEffects result = *this;
    if (result.stroke)
        result.stroke->size = capped(result.stroke->size * factor, maxSize);
    // Distance and blur are capped separately, so their ratio changes when just one of them
    // reaches its limit.
    if (result.shadow) {
        result.shadow->distance = capped(result.shadow->distance * factor, maxDistance);
        result.shadow->blur = capped(result.shadow->blur * factor, maxBlur);
    }
    if (result.innerShadow) {
        result.innerShadow->distance = capped(result.innerShadow->distance * factor, maxDistance);
        result.innerShadow->blur = capped(result.innerShadow->blur * factor, maxBlur);
    }
    if (result.outerGlow)
        result.outerGlow->size = capped(result.outerGlow->size * factor, maxSize);
    if (result.innerGlow)
        result.innerGlow->size = capped(result.innerGlow->size * factor, maxSize);
    return result;
}

void LayerEffects::take(const LayerEffects &source, LayerEffectKind kind)
{
    // The switch is written out because withRecord supplies the record of one set, and here the
    // same member of two sets is needed. Without the check an unknown kind would match no case and
    // be silently ignored.
    checkLayerEffectKind(kind);
    switch (kind) {
    case LayerEffectKind::stroke:
        stroke = source.stroke;
        break;
    case LayerEffectKind::dropShadow:
        shadow = source.shadow;
        break;
    case LayerEffectKind::colorOverlay:
        colorOverlay = source.colorOverlay;
        break;
    case LayerEffectKind::innerShadow:
        innerShadow = source.innerShadow;
        break;
    case LayerEffectKind::outerGlow:
        outerGlow = source.outerGlow;
        break;
    case LayerEffectKind::innerGlow:
        innerGlow = source.innerGlow;
        break;
    }
}
