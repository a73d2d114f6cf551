/*
 * Turns manifest text into a JSON object and provides the checked readers that the other
 * converters build on, along with the conversion of layer transforms. The text is parsed first,
 * then scanned a second time for numbers spelled with a fraction or exponent at integer paths,
 * since the parsed values no longer show that spelling. After that, each reader tests the JSON
 * type before it converts, because Qt's own conversions return a default for a wrong type. Every
 * failed check ends in refuse(), which throws, so the code after a check can rely on it.
 */
#include "project/ManifestJson.h"

#include "document/ProjectError.h"

#include <QJsonDocument>
#include <QList>
#include <QRegularExpression>
#include <QVariant>

#include <vector>

QJsonValue ManifestJson::member(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1StringView(key));
}

void ManifestJson::refuse()
{
    throw ProjectError(ProjectError::invalidProject);
}

QString ManifestJson::string(const QJsonValue &value)
{
    // toString() would give an empty string for any other type, so a missing key would look like
    // an empty text.
    if (!value.isString())
        refuse();
    return value.toString();
}

bool ManifestJson::boolean(const QJsonValue &value)
{
    if (!value.isBool())
        refuse();
    return value.toBool();
}

double ManifestJson::number(const QJsonValue &value)
{
    if (!value.isDouble())
        refuse();
    return value.toDouble();
}

qint64 ManifestJson::integer(const QJsonValue &value)
{
    // A number such as 2.5 is held as a double and gives a different variant type, so it is
    // refused. isDouble() alone is true for every JSON number.
    if (!value.isDouble() || value.toVariant().typeId() != QMetaType::LongLong)
        refuse();
    return value.toInteger();
}

QUuid ManifestJson::uuid(const QJsonValue &value)
{
    // The pattern must cover the whole string. It is tested first because QUuid::fromString also
    // takes forms with braces and answers a malformed text with a null id instead of an error.
    static const QRegularExpression canonical(QRegularExpression::anchoredPattern(QStringLiteral(
        "[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    const QString text = string(value);
    if (!canonical.match(text).hasMatch())
        refuse();
    return QUuid::fromString(text);
}

std::pair<double, double> ManifestJson::pair(const QJsonValue &value)
{
    if (!value.isArray())
        refuse();
    const QJsonArray array = value.toArray();
    // Guards the two reads below; a longer array passes, and its extra elements are ignored.
    if (array.size() < 2)
        refuse();
    return {number(array.at(0)), number(array.at(1))};
}

QPointF ManifestJson::point(const QJsonValue &value)
{
    const auto [x, y] = pair(value);
    return QPointF(x, y);
}

QJsonArray ManifestJson::pair(double first, double second)
{
    return QJsonArray{first, second};
}

namespace {

// One open container of the text being scanned: an object with the key whose value is being
// read, or an array with the index of its current element.
struct Frame
{
    // While expectsKey is true, the next string in an object is a key. It is set on "{" and ","
    // and cleared on ":", so string values are never taken for keys. Arrays leave both it and key
    // unused.
    bool isObject = false;
    bool expectsKey = false;
    QByteArray key;
    qsizetype index = 0;
};

bool isNumberByte(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

QByteArray decodedKey(const QByteArray &raw)
{
    if (!raw.contains('\\'))
        return raw;
    const QJsonDocument wrapped = QJsonDocument::fromJson("[\"" + raw + "\"]");
    return wrapped.array().at(0).toString().toUtf8();
}

bool pathMatches(const std::vector<Frame> &stack, const QList<QByteArray> &segments)
{
    // Each open container supplies one segment, so the depth must agree exactly. A location inside
    // a colour run has six frames: the root at "layers", an array, "text", "colorRuns", an array,
    // and "location".
    if (segments.size() != qsizetype(stack.size()))
        return false;
    for (size_t i = 0; i < stack.size(); ++i) {
        const QByteArray &segment = segments.at(qsizetype(i));
        // Only an array position matches "*"; in an object the segment is compared with the key
        // itself.
        if (stack[i].isObject ? segment != stack[i].key : segment != "*")
            return false;
    }
    return true;
}

// Qt keeps every integral number as an integer, however it was spelled, so the spelling of the
// numbers at integer keys is checked on the text itself. The text has already parsed as JSON.
void refuseSpelledIntegers(const QByteArray &text, std::initializer_list<const char *> paths)
{
    std::vector<QList<QByteArray>> patterns;
    for (const char *path : paths)
        patterns.push_back(QByteArray(path).split('/'));
    std::vector<Frame> stack;
    const char *data = text.constData();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        switch (c) {
        case '{':
            stack.push_back(Frame{true, true, {}, 0});
            break;
        case '[':
            stack.push_back(Frame{false, false, {}, 0});
            break;
        case '}':
        case ']':
            if (!stack.empty())
                stack.pop_back();
            break;
        case ',':
            if (!stack.empty()) {
                if (stack.back().isObject)
                    stack.back().expectsKey = true;
                else
                    ++stack.back().index;
            }
            break;
        case ':':
            if (!stack.empty())
                stack.back().expectsKey = false;
            break;
        case '"': {
            const qsizetype start = i + 1;
            qsizetype end = start;
            // A backslash skips the byte after it too, so an escaped quote does not end the
            // string. Brackets, commas and digits inside strings are passed over in the same way.
            while (end < size && data[end] != '"')
                end += data[end] == '\\' ? 2 : 1;
            if (!stack.empty() && stack.back().isObject && stack.back().expectsKey)
                stack.back().key = decodedKey(QByteArray(data + start, end - start));
            // Stops on the closing quote, and the loop's own step moves past it.
            i = end;
            break;
        }
        default:
            // Numbers are recognised by their first byte, so the "e" in true or false does not
            // start one.
            if ((c >= '0' && c <= '9') || c == '-') {
                bool spelledAsInteger = true;
                qsizetype end = i;
                for (; end < size && isNumberByte(data[end]); ++end) {
                    if (data[end] == '.' || data[end] == 'e' || data[end] == 'E')
                        spelledAsInteger = false;
                }
                if (!spelledAsInteger) {
                    for (const QList<QByteArray> &pattern : patterns) {
                        if (pathMatches(stack, pattern))
                            ManifestJson::refuse();
                    }
                }
                // Steps back one byte so that the loop goes on with the byte after the number,
                // which may be a comma or closing bracket that changes the stack.
                i = end - 1;
            }
            break;
        }
    }
}

} // namespace

QJsonObject ManifestJson::document(const QByteArray &text, std::initializer_list<const char *> integerPaths)
{
    const QJsonDocument parsed = QJsonDocument::fromJson(text);
    // Returns before the scan, which relies on well-formed text.
    if (!parsed.isObject())
        return {};
    refuseSpelledIntegers(text, integerPaths);
    return parsed.object();
}

QJsonObject ManifestJson::encoded(const LayerTransform &transform)
{
    return QJsonObject{
        {QStringLiteral("origin"), pair(transform.x, transform.y)},
        {QStringLiteral("size"), pair(transform.width, transform.height)},
        {QStringLiteral("rotation"), transform.angle},
        {QStringLiteral("flipX"), transform.flipX},
        {QStringLiteral("flipY"), transform.flipY},
        {QStringLiteral("sampling"), rawValue(transform.sampling)},
    };
}

LayerTransform ManifestJson::transform(const QJsonValue &value)
{
    // A value that is not an object becomes an empty one, and pair() then refuses the missing
    // "origin".
    const QJsonObject object = value.toObject();
    LayerTransform result;
    std::tie(result.x, result.y) = pair(object.value(QLatin1StringView("origin")));
    std::tie(result.width, result.height) = pair(object.value(QLatin1StringView("size")));
    // The name must be one that layerSampling knows; there is no fallback for an unknown one.
    const std::optional<LayerSampling> sampling = layerSampling(string(object.value(QLatin1StringView("sampling"))));
    if (!sampling)
        refuse();
    result.sampling = *sampling;
    result.angle = number(object.value(QLatin1StringView("rotation")));
    result.flipX = boolean(object.value(QLatin1StringView("flipX")));
    result.flipY = boolean(object.value(QLatin1StringView("flipY")));
    return result;
}
