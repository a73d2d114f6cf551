/*
 * Converts a project manifest to JSON text and back. Encoding builds one object from the manifest
 * and its layer records, leaves unset optionals out, and narrows the indentation of the text Qt
 * produces. Decoding reads each member through the ManifestJson readers and refuses unknown names
 * and wrongly typed lists. A loader calls header() first and judges format and version, then
 * decodes the same bytes in full. The keys written and the keys read must stay the same on both
 * sides.
 */
#include "document/ProjectManifest.h"

#include "project/ManifestJson.h"
#include "document/UuidString.h"

#include <QJsonDocument>

namespace {

using Json = ManifestJson;

CanvasGuide::Axis axisNamed(const QJsonValue &value)
{
    const std::optional<CanvasGuide::Axis> axis = guideAxis(Json::string(value));
    // An unknown axis name is refused, not replaced by a default; the dereference below relies on
    // refuse() not returning.
    if (!axis)
        Json::refuse();
    return *axis;
}

// The counterpart of layerRecord: a field added to one must be added to the other, or it is lost
// when a project is opened and saved. The order of the inserts does not show in the file, since
// QJsonObject keeps its keys sorted.
QJsonObject encoded(const ProjectLayerRecord &record)
{
    QJsonObject object{{QStringLiteral("id"), uuidString(record.id)},
                       {QStringLiteral("name"), record.name},
                       {QStringLiteral("isVisible"), record.isVisible},
                       {QStringLiteral("transform"), Json::encoded(record.transform)}};
    if (record.imageFile)
        object.insert(QStringLiteral("imageFile"), *record.imageFile);
    if (record.parentID)
        object.insert(QStringLiteral("parentID"), uuidString(*record.parentID));
    // This tests whether a value is set, not the value itself: a set false is written as false,
    // and only an unset one leaves the key out. The same holds for an opacity of 0.
    if (record.isGroup)
        object.insert(QStringLiteral("isGroup"), *record.isGroup);
    if (record.opacity)
        object.insert(QStringLiteral("opacity"), *record.opacity);
    if (record.blendMode)
        object.insert(QStringLiteral("blendMode"), rawValue(*record.blendMode));
    if (record.maskFile)
        object.insert(QStringLiteral("maskFile"), *record.maskFile);
    if (record.maskEnabled)
        object.insert(QStringLiteral("maskEnabled"), *record.maskEnabled);
    if (record.maskSourceID)
        object.insert(QStringLiteral("maskSourceID"), uuidString(*record.maskSourceID));
    if (record.adjustment)
        object.insert(QStringLiteral("adjustment"), Json::encoded(*record.adjustment));
    if (record.maskPlacement)
        object.insert(QStringLiteral("maskPlacement"), Json::encoded(*record.maskPlacement));
    if (record.maskLinked)
        object.insert(QStringLiteral("maskLinked"), *record.maskLinked);
    if (record.shape)
        object.insert(QStringLiteral("shape"), Json::encoded(*record.shape));
    if (record.text)
        object.insert(QStringLiteral("text"), Json::encoded(*record.text));
    if (record.effects)
        object.insert(QStringLiteral("effects"), Json::encoded(*record.effects));
    return object;
}

ProjectLayerRecord layerRecord(const QJsonValue &value)
{
    // A value that is not an object turns into an empty object here, so rejecting such a layer is
    // left to the readers of the required members below.
    const QJsonObject object = value.toObject();
    ProjectLayerRecord record;
    record.id = Json::uuid(Json::member(object, "id"));
    record.name = Json::string(Json::member(object, "name"));
    record.isVisible = Json::boolean(Json::member(object, "isVisible"));
    record.transform = Json::transform(Json::member(object, "transform"));
    record.imageFile = Json::optional(object, "imageFile", Json::string);
    record.parentID = Json::optional(object, "parentID", Json::uuid);
    record.isGroup = Json::optional(object, "isGroup", Json::boolean);
    record.opacity = Json::optional(object, "opacity", Json::number);
    // The name has to map to a known mode. Refusing it keeps a layer from opening with another
    // look than the one stored.
    record.blendMode = Json::optional(object, "blendMode", [](const QJsonValue &name) {
        const std::optional<LayerBlendMode> mode = layerBlendMode(Json::string(name));
        if (!mode)
            Json::refuse();
        return *mode;
    });
    record.maskFile = Json::optional(object, "maskFile", Json::string);
    record.maskEnabled = Json::optional(object, "maskEnabled", Json::boolean);
    record.maskSourceID = Json::optional(object, "maskSourceID", Json::uuid);
    record.adjustment = Json::optional(object, "adjustment", Json::adjustment);
    record.maskPlacement = Json::optional(object, "maskPlacement", Json::transform);
    record.maskLinked = Json::optional(object, "maskLinked", Json::boolean);
    record.shape = Json::optional(object, "shape", Json::shapeStyle);
    record.effects = Json::optional(object, "effects", Json::effects);
    record.text = Json::optional(object, "text", Json::textStyle);
    return record;
}

// Qt indents by four spaces; the manifest by two.
QByteArray halvedIndentation(const QByteArray &text)
{
    // Working on lines is enough because JSON escapes line breaks inside strings, so no line
    // starts in the middle of a layer's name or text.
    QByteArray result;
    result.reserve(text.size());
    qsizetype start = 0;
    // The bound is inclusive so that the empty piece after a final line break counts as a line.
    // "a\n" gives "a\n" and then "\n", and the chop at the end leaves "a\n" again.
    while (start <= text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        qsizetype indent = start;
        while (indent < end && (text.at(indent) == ' ' || text.at(indent) == '\t'))
            ++indent;
        // The scan stops at the indent, so a line of blanks alone is not counted twice.
        qsizetype trailing = end;
        while (trailing > indent && (text.at(trailing - 1) == ' ' || text.at(trailing - 1) == '\t'))
            --trailing;
        // A line with eight leading spaces and none trailing drops (8 + 0) / 2 = 4 and keeps four.
        const qsizetype dropped = ((indent - start) + (end - trailing)) / 2;
        result.append(text.constData() + start + dropped, end - start - dropped);
        result.append('\n');
        start = end + 1;
    }
    // Each line got a line break, the last one too, which the text did not have; empty text thus
    // stays empty.
    result.chop(1);
    return result;
}

} // namespace

// Starts a manifest in the current format for a canvas of the given size. Only the resolution, the
// document ID and the active layer ID carry over; layers and guides are not copied, so the caller
// has to supply them, including the layer that the active ID names.
ProjectManifest ProjectManifest::rewritten(qint64 newWidth, qint64 newHeight) const
{
    ProjectManifest manifest;
    manifest.format = QStringLiteral("com.tavrisk.project");
    // Must not exceed ProjectError::highestSupportedVersion, also 11, or the loader would refuse
    // the project just written.
    manifest.version = 11;
    manifest.colorSpace = QStringLiteral("sRGB");
    manifest.resolution = resolution;
    manifest.documentID = documentID;
    manifest.activeLayerID = activeLayerID;
    manifest.width = newWidth;
    manifest.height = newHeight;
    return manifest;
}

QByteArray ProjectManifest::encoded() const
{
    QJsonArray layerArray;
    // The global qualifier is needed: inside this method a plain encoded would find the member
    // function, which takes no record. The array keeps the order of the layers.
    for (const ProjectLayerRecord &record : layers)
        layerArray.append(::encoded(record));

    QJsonObject object{{QStringLiteral("format"), format},
                       {QStringLiteral("version"), version},
                       {QStringLiteral("colorSpace"), colorSpace},
                       {QStringLiteral("documentID"), uuidString(documentID)},
                       {QStringLiteral("width"), width},
                       {QStringLiteral("height"), height},
                       {QStringLiteral("layers"), layerArray}};
    if (resolution)
        object.insert(QStringLiteral("resolution"), *resolution);
    if (activeLayerID)
        object.insert(QStringLiteral("activeLayerID"), uuidString(*activeLayerID));
    // A set but empty list is written as [], an unset one not at all; decoded() keeps the two
    // apart as well.
    if (guides) {
        QJsonArray guideArray;
        for (const CanvasGuide &guide : *guides) {
            guideArray.append(QJsonObject{{QStringLiteral("id"), uuidString(guide.id)},
                                          {QStringLiteral("axis"), rawValue(guide.axis)},
                                          {QStringLiteral("position"), guide.position}});
        }
        object.insert(QStringLiteral("guides"), guideArray);
    }
    return halvedIndentation(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

ProjectManifest ProjectManifest::decoded(const QByteArray &text)
{
    // The top-level paths are the members read below with Json::integer; the others lead to
    // numbers nested in the layers, with * in the place of an array index.
    const QJsonObject object = Json::document(text, {"version", "width", "height",
                                                     "layers/*/text/colorRuns/*/location",
                                                     "layers/*/text/colorRuns/*/length",
                                                     "layers/*/text/fontRuns/*/location",
                                                     "layers/*/text/fontRuns/*/length",
                                                     "layers/*/adjustment/grainSettings/seed",
                                                     "layers/*/adjustment/noiseSeed"});
    const QJsonValue layerArray = Json::member(object, "layers");
    // Unlike guides, layers may not be missing or null; an empty array passes.
    if (!layerArray.isArray())
        Json::refuse();

    ProjectManifest manifest;
    const QJsonArray array = layerArray.toArray();
    manifest.layers.reserve(size_t(array.size()));
    for (const QJsonValue &layer : array)
        manifest.layers.push_back(layerRecord(layer));

    // Format and version are taken as they stand. Comparing them with what the app supports is up
    // to the caller, which does so through header().
    manifest.format = Json::string(Json::member(object, "format"));
    manifest.version = Json::integer(Json::member(object, "version"));
    manifest.colorSpace = Json::string(Json::member(object, "colorSpace"));
    manifest.resolution = Json::optional(object, "resolution", Json::number);
    manifest.documentID = Json::uuid(Json::member(object, "documentID"));
    manifest.width = Json::integer(Json::member(object, "width"));
    manifest.height = Json::integer(Json::member(object, "height"));
    manifest.activeLayerID = Json::optional(object, "activeLayerID", Json::uuid);

    const QJsonValue guideArray = Json::member(object, "guides");
    if (guideArray.isArray()) {
        std::vector<CanvasGuide> guides;
        for (const QJsonValue &guide : guideArray.toArray()) {
            const QJsonObject guideObject = guide.toObject();
            CanvasGuide read;
            read.axis = axisNamed(Json::member(guideObject, "axis"));
            read.id = Json::uuid(Json::member(guideObject, "id"));
            read.position = Json::number(Json::member(guideObject, "position"));
            guides.push_back(read);
        }
        manifest.guides = std::move(guides);
    } else if (!guideArray.isUndefined() && !guideArray.isNull()) {
        Json::refuse();
    }
    return manifest;
}

// Reads just the two members that decide whether the rest can be understood. A project of version
// 12 can so be reported by its number, even if its layers have a form that decoded() would refuse.
ProjectManifest::Header ProjectManifest::header(const QByteArray &text)
{
    const QJsonObject object = Json::document(text, {"version"});
    Header header;
    header.format = Json::string(Json::member(object, "format"));
    header.version = Json::integer(Json::member(object, "version"));
    return header;
}
