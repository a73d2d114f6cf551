/*
 * Converts the effects of a layer to and from one JSON object that holds a flat object for each
 * effect present. Writing starts from the optional members of LayerEffects and leaves out the key
 * of an empty one; reading looks up the same keys and fills a member only when its key holds an
 * object. Drop and inner shadows share one pair of templates, as do outer and inner glows, while
 * stroke and colour overlay are handled inline. Both directions spell the key names separately, so
 * a renamed key must change in the writer and in the reader.
 */
#include "project/ManifestJson.h"

namespace {

using Json = ManifestJson;

void colour(QJsonObject &object, double red, double green, double blue)
{
    object.insert(QStringLiteral("red"), red);
    object.insert(QStringLiteral("green"), green);
    object.insert(QStringLiteral("blue"), blue);
}

void colour(QJsonObject &object, const PaletteColor &color)
{
    colour(object, color.red, color.green, color.blue);
}

// Reads the three channels beside the effect's other keys, not from a nested object. All three are
// required: a missing channel reads as undefined and number() refuses it.
PaletteColor colourOf(const QJsonObject &object)
{
    PaletteColor color;
    color.red = Json::number(Json::member(object, "red"));
    color.green = Json::number(Json::member(object, "green"));
    color.blue = Json::number(Json::member(object, "blue"));
    return color;
}

// Keeps three states apart: an empty optional writes no key, while true and false are both
// written. Writing false for an empty one would change what effectObject reads back.
void insertEnabled(QJsonObject &object, const std::optional<bool> &enabled)
{
    if (enabled)
        object.insert(QStringLiteral("enabled"), *enabled);
}

// The object of one effect, or none when the key is absent or null; "enabled" is read first.
std::optional<QJsonObject> effectObject(const QJsonObject &effects, const char *key,
                                        std::optional<bool> &enabled)
{
    const QJsonValue value = Json::member(effects, key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    // Only an absent or null key means "no effect". Any other type is refused here, because
    // toObject() would quietly turn it into an empty object.
    if (!value.isObject())
        Json::refuse();
    const QJsonObject object = value.toObject();
    // Goes straight into the caller's effect through the reference. An absent or null "enabled"
    // leaves it empty, and a value that is not a boolean is refused.
    enabled = Json::optional(object, "enabled", Json::boolean);
    return object;
}

// Works for any type with these field names. Fields added to just one of the shadow types cannot
// be written here without breaking the other instantiation.
template <typename Shadow>
QJsonObject encodedShadow(const Shadow &shadow)
{
    QJsonObject object{{QStringLiteral("angle"), shadow.angle},
                       {QStringLiteral("distance"), shadow.distance},
                       {QStringLiteral("blur"), shadow.blur},
                       {QStringLiteral("opacity"), shadow.opacity}};
    colour(object, shadow.color);
    insertEnabled(object, shadow.enabled);
    return object;
}

// The caller names the Shadow type, since it cannot be deduced from the arguments. An absent key
// discards the local shadow; once the object exists, every key except "enabled" is required, and a
// bad one throws instead of giving a half-filled shadow.
template <typename Shadow>
std::optional<Shadow> shadowNamed(const QJsonObject &effects, const char *key)
{
    Shadow shadow;
    const std::optional<QJsonObject> object = effectObject(effects, key, shadow.enabled);
    if (!object)
        return std::nullopt;
    shadow.angle = Json::number(Json::member(*object, "angle"));
    shadow.distance = Json::number(Json::member(*object, "distance"));
    shadow.blur = Json::number(Json::member(*object, "blur"));
    shadow.color = colourOf(*object);
    shadow.opacity = Json::number(Json::member(*object, "opacity"));
    return shadow;
}

template <typename Glow>
QJsonObject encodedGlow(const Glow &glow)
{
    QJsonObject object{{QStringLiteral("size"), glow.size}, {QStringLiteral("opacity"), glow.opacity}};
    colour(object, glow.color);
    insertEnabled(object, glow.enabled);
    return object;
}

// Follows the same rules as shadowNamed. For example, an object with just "size" 4 and "opacity"
// 0.5 is refused at colourOf, because "red" is missing.
template <typename Glow>
std::optional<Glow> glowNamed(const QJsonObject &effects, const char *key)
{
    Glow glow;
    const std::optional<QJsonObject> object = effectObject(effects, key, glow.enabled);
    if (!object)
        return std::nullopt;
    glow.size = Json::number(Json::member(*object, "size"));
    glow.color = colourOf(*object);
    glow.opacity = Json::number(Json::member(*object, "opacity"));
    return glow;
}

} // namespace

QJsonObject ManifestJson::encoded(const LayerEffects &effects)
{
    QJsonObject result;
    // The condition tests whether the optional holds a value, not the stroke itself. With no
    // effect set, the result is an empty object, which effects() reads back as no effects.
    if (const auto &stroke = effects.stroke) {
        QJsonObject object{{QStringLiteral("size"), stroke->size},
                           {QStringLiteral("opacity"), stroke->opacity},
                           {QStringLiteral("inside"), stroke->inside}};
        colour(object, stroke->color);
        insertEnabled(object, stroke->enabled);
        result.insert(QStringLiteral("stroke"), object);
    }
    if (effects.shadow)
        result.insert(QStringLiteral("shadow"), encodedShadow(*effects.shadow));
    if (const auto &overlay = effects.colorOverlay) {
        QJsonObject object{{QStringLiteral("opacity"), overlay->opacity}};
        colour(object, overlay->color);
        insertEnabled(object, overlay->enabled);
        result.insert(QStringLiteral("colorOverlay"), object);
    }
    if (effects.innerShadow)
        result.insert(QStringLiteral("innerShadow"), encodedShadow(*effects.innerShadow));
    if (effects.outerGlow)
        result.insert(QStringLiteral("outerGlow"), encodedGlow(*effects.outerGlow));
    if (effects.innerGlow)
        result.insert(QStringLiteral("innerGlow"), encodedGlow(*effects.innerGlow));
    return result;
}

LayerEffects ManifestJson::effects(const QJsonValue &value)
{
    // An empty object is valid here, so no required key would catch a wrong type later, as happens
    // in textStyle. Undefined and null are refused too, so a caller with an optional effects key
    // has to test for it first.
    if (!value.isObject())
        refuse();
    const QJsonObject object = value.toObject();
    LayerEffects result;

    StrokeEffect stroke;
    if (const std::optional<QJsonObject> strokeObject = effectObject(object, "stroke", stroke.enabled)) {
        stroke.size = number(Json::member(*strokeObject, "size"));
        stroke.color = colourOf(*strokeObject);
        stroke.opacity = number(Json::member(*strokeObject, "opacity"));
        stroke.inside = boolean(Json::member(*strokeObject, "inside"));
        // Stored only after every field has been read, so a present stroke in the result is a
        // complete one.
        result.stroke = stroke;
    }
    result.shadow = shadowNamed<ShadowEffect>(object, "shadow");
    ColorOverlayEffect overlay;
    if (const std::optional<QJsonObject> overlayObject = effectObject(object, "colorOverlay", overlay.enabled)) {
        overlay.color = colourOf(*overlayObject);
        overlay.opacity = number(Json::member(*overlayObject, "opacity"));
        result.colorOverlay = overlay;
    }
    result.innerShadow = shadowNamed<InnerShadowEffect>(object, "innerShadow");
    result.outerGlow = glowNamed<OuterGlowEffect>(object, "outerGlow");
    result.innerGlow = glowNamed<InnerGlowEffect>(object, "innerGlow");
    return result;
}
