/*
 * Converts text styles and shape styles to and from their JSON objects. The writers put required
 * fields in directly and add optional ones only when they hold a value; the readers look up the
 * same keys through ManifestJson's checked readers, which throw on a missing or mistyped value.
 * Colours lie flat as "red", "green" and "blue" in the style object and again in each colour run.
 * The small helpers at the top join lookup and type check, so nearly every field is read in one
 * call.
 */
#include "project/ManifestJson.h"

namespace {

using Json = ManifestJson;

// An absent key arrives as undefined, which number() refuses, so this is for required keys.
// Optional ones go through ManifestJson::optional.
double numberAt(const QJsonObject &object, const char *key)
{
    return Json::number(Json::member(object, key));
}

qint64 integerAt(const QJsonObject &object, const char *key)
{
    return Json::integer(Json::member(object, key));
}

void insertColour(QJsonObject &object, const PaletteColor &color)
{
    object.insert(QStringLiteral("red"), color.red);
    object.insert(QStringLiteral("green"), color.green);
    object.insert(QStringLiteral("blue"), color.blue);
}

PaletteColor colourAt(const QJsonObject &object)
{
    // The channels are filled by position, so this line depends on the order of PaletteColor's
    // members. They share one type, and a swap would still compile.
    return PaletteColor{numberAt(object, "red"), numberAt(object, "green"), numberAt(object, "blue")};
}

// Absent or null gives none; an array gives the list, possibly empty; anything else is refused.
template <typename Run, typename Read>
std::optional<std::vector<Run>> runs(const QJsonObject &object, const char *key, Read read)
{
    const QJsonValue value = Json::member(object, key);
    // None and an empty list stay distinct: the writer leaves out the key for the first and writes
    // [] for the second.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isArray())
        Json::refuse();
    std::vector<Run> result;
    // An element that is not an object becomes an empty one, which the callers' readers then
    // refuse at their first required key. For example, [5] under "colorRuns" fails at "location".
    // One bad run therefore refuses the whole list instead of being skipped.
    for (const QJsonValue &element : value.toArray())
        result.push_back(read(element.toObject()));
    return result;
}

} // namespace

QJsonObject ManifestJson::encoded(const LayerTextStyle &style)
{
    QJsonObject object{{QStringLiteral("content"), style.content},
                       {QStringLiteral("fontName"), style.fontName},
                       {QStringLiteral("fontSize"), style.fontSize},
                       {QStringLiteral("alignment"), rawValue(style.alignment)},
                       {QStringLiteral("tracking"), style.tracking},
                       {QStringLiteral("leading"), style.leading}};
    insertColour(object, style.baseColor);
    // Written as [width, height], the order in which textStyle unpacks it.
    if (style.boxSize)
        object.insert(QStringLiteral("boxSize"), pair(style.boxSize->width(), style.boxSize->height()));
    // Tests that the list is present, not that it has elements, so a present but empty list is
    // still written.
    if (style.colorRuns) {
        QJsonArray array;
        for (const LayerTextColorRun &run : *style.colorRuns) {
            QJsonObject runObject{{QStringLiteral("location"), run.location}, {QStringLiteral("length"), run.length}};
            insertColour(runObject, run.color);
            array.append(runObject);
        }
        object.insert(QStringLiteral("colorRuns"), array);
    }
    if (style.fontRuns) {
        QJsonArray array;
        for (const LayerTextFontRun &run : *style.fontRuns) {
            array.append(QJsonObject{{QStringLiteral("location"), run.location},
                                     {QStringLiteral("length"), run.length},
                                     {QStringLiteral("fontName"), run.fontName}});
        }
        object.insert(QStringLiteral("fontRuns"), array);
    }
    return object;
}

LayerTextStyle ManifestJson::textStyle(const QJsonValue &value)
{
    // A value that is not an object becomes an empty object here. The refusal then comes from the
    // lookup of "alignment", which has to stay a required key for this to hold.
    const QJsonObject object = value.toObject();
    LayerTextStyle style;
    const std::optional<TextAlignment> alignment = textAlignment(string(Json::member(object, "alignment")));
    // A string that textAlignment does not know gives none, and the style is refused instead of
    // falling back to a default alignment.
    if (!alignment)
        refuse();
    style.alignment = *alignment;
    style.content = string(Json::member(object, "content"));
    style.fontName = string(Json::member(object, "fontName"));
    style.fontSize = numberAt(object, "fontSize");
    style.baseColor = colourAt(object);
    style.tracking = numberAt(object, "tracking");
    style.leading = numberAt(object, "leading");
    // The lambda is needed because pair is overloaded, so its bare name could not be passed as the
    // reader. An absent or null "boxSize" never reaches it.
    style.boxSize = optional(object, "boxSize", [](const QJsonValue &size) {
        const auto [width, height] = pair(size);
        return QSizeF(width, height);
    });
    style.colorRuns = runs<LayerTextColorRun>(object, "colorRuns", [](const QJsonObject &run) {
        // Location and length are both integers filled by position, so they must stay in the order
        // in which the run declares them. Whether a run fits the content is not checked here.
        return LayerTextColorRun{integerAt(run, "location"), integerAt(run, "length"), colourAt(run)};
    });
    style.fontRuns = runs<LayerTextFontRun>(object, "fontRuns", [](const QJsonObject &run) {
        return LayerTextFontRun{integerAt(run, "location"), integerAt(run, "length"),
                                string(Json::member(run, "fontName"))};
    });
    return style;
}

QJsonObject ManifestJson::encoded(const LayerShapeStyle &style)
{
    QJsonObject object{{QStringLiteral("kind"), rawValue(style.kind)},
                       {QStringLiteral("red"), style.red},
                       {QStringLiteral("green"), style.green},
                       {QStringLiteral("blue"), style.blue},
                       {QStringLiteral("cornerRadius"), style.cornerRadius}};
    // The three optional fields are tested on their own, so a shape may carry a start without an
    // end, and shapeStyle reads it back that way.
    if (style.lineWidth)
        object.insert(QStringLiteral("lineWidth"), *style.lineWidth);
    if (style.start)
        object.insert(QStringLiteral("start"), pair(style.start->x(), style.start->y()));
    if (style.end)
        object.insert(QStringLiteral("end"), pair(style.end->x(), style.end->y()));
    return object;
}

LayerShapeStyle ManifestJson::shapeStyle(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    LayerShapeStyle style;
    // As in textStyle, this required name also catches a value that was not an object. An unknown
    // kind is refused.
    const std::optional<ShapeKind> kind = shapeKind(string(Json::member(object, "kind")));
    if (!kind)
        refuse();
    style.kind = *kind;
    style.red = numberAt(object, "red");
    style.green = numberAt(object, "green");
    style.blue = numberAt(object, "blue");
    style.cornerRadius = numberAt(object, "cornerRadius");
    // The readers are passed by name and run only for a key that is present and not null. A
    // present value of the wrong type is still refused, not read as absent.
    style.lineWidth = optional(object, "lineWidth", number);
    style.start = optional(object, "start", point);
    style.end = optional(object, "end", point);
    return style;
}
