#pragma once

#include "document/LayerEffects.h"
#include "document/LayerTransform.h"
#include "document/LayerAdjustment.h"
#include "document/LayerShapeStyle.h"
#include "document/LayerTextStyle.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointF>
#include <QString>
#include <QUuid>

#include <initializer_list>
#include <optional>
#include <type_traits>
#include <utility>

// The readers and writers of the values of "manifest.json".
//
// Conventions of every manifest object: a key is written only when its value is present, never as
// null, and a null reads like an absent key; unknown keys are ignored; a number key takes any JSON
// number, an integer key only a number written without fraction or exponent; ids are read in
// either case and written upper case; enumerations are stored by name and compared exactly.
//
// Readers check JSON types, names and the syntax of ids only; value ranges are checked on the
// decoded manifest by ProjectStore::validate. Every refusal is ProjectError kind 0, thrown by
// refuse(). All functions are pure and may run on any thread.
class ManifestJson
{
public:
    // Throws ProjectError(invalidProject).
    [[noreturn]] static void refuse();

    // The value at a key (undefined when absent).
    static QJsonValue member(const QJsonObject &object, const char *key);
    // A JSON string (the empty string included).
    static QString string(const QJsonValue &value);
    // true or false.
    static bool boolean(const QJsonValue &value);
    // Any JSON number.
    static double number(const QJsonValue &value);
    // A number the JSON reader keeps as a 64-bit integer. Qt keeps 11.0 and 1e3 as integers too;
    // document() refuses those spellings at the integer keys of the manifest before any reader
    // runs.
    static qint64 integer(const QJsonValue &value);
    // A string of 8-4-4-4-12 hexadecimal digits, either case, no braces.
    static QUuid uuid(const QJsonValue &value);

    // Empty when the key is absent or null, otherwise the reader's result (or its refusal).
    template <typename Reader>
    static auto optional(const QJsonObject &object, const char *key, Reader &&reader)
        -> std::optional<std::decay_t<std::invoke_result_t<Reader, const QJsonValue &>>>
    {
        const QJsonValue value = member(object, key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return std::forward<Reader>(reader)(value);
    }

    // An array whose first two elements are numbers; further elements are ignored.
    static std::pair<double, double> pair(const QJsonValue &value);
    static QPointF point(const QJsonValue &value);
    // The array [first, second].
    static QJsonArray pair(double first, double second);

    // The object at the top of a manifest text: an empty object when the text is not JSON or its
    // top is not an object. Refuses the text when a number written with a fraction or an
    // exponent stands at one of the given integer paths: keys joined by '/', '*' for any array
    // element (for example "layers/*/text/colorRuns/*/location").
    static QJsonObject document(const QByteArray &text, std::initializer_list<const char *> integerPaths);

    // The transform object: "origin", "size", "rotation", "flipX", "flipY", "sampling".
    static QJsonObject encoded(const LayerTransform &transform);
    static LayerTransform transform(const QJsonValue &value);

    // The text object of a text layer; run locations and lengths are written as integers.
    static QJsonObject encoded(const LayerTextStyle &style);
    static LayerTextStyle textStyle(const QJsonValue &value);

    // The shape object of a shape layer; "lineWidth", "start" and "end" only when present.
    static QJsonObject encoded(const LayerShapeStyle &style);
    static LayerShapeStyle shapeStyle(const QJsonValue &value);

    // The adjustment object of an adjustment layer. The writer throws std::logic_error for an
    // enumeration value outside its table; the reader stores every number as read.
    static QJsonObject encoded(const LayerAdjustment &adjustment);
    static LayerAdjustment adjustment(const QJsonValue &value);

    // The effects object: one flat object per present effect, its colour as "red", "green",
    // "blue" beside its other keys. The reader stores every number as read.
    static QJsonObject encoded(const LayerEffects &effects);
    static LayerEffects effects(const QJsonValue &value);
};
