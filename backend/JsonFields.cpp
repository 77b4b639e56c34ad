/*
 * Turns reply bodies into JSON objects, arrays and text fields, and maps every problem onto
 * DecodingError: a blank body or an absent field is Missing, while bad syntax, a wrong top-level
 * shape or a wrong field type is Malformed. All parsing goes through one helper, so the nesting
 * log and the error reasons are the same for every entry point.
 */
#include "backend/JsonFields.h"

#include "backend/BackendErrors.h"
#include "common/Log.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace JsonFields {

namespace {

QJsonDocument parse(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Qt's parser stops at a fixed depth, so that no reply can exhaust the stack.
    if (error.error == QJsonParseError::DeepNesting)
        stowyLog(QStringLiteral("refused a reply of the backend: its JSON is nested too deeply"));
    // Too deep nesting is logged above and then thrown like any other syntax error. A body of only
    // whitespace counts as Missing rather than Malformed.
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(body.trimmed().isEmpty() ? DecodingError::Reason::Missing
                                                     : DecodingError::Reason::Malformed);
    return document;
}

} // namespace

QJsonObject parseObject(const QByteArray &body)
{
    const QJsonDocument document = parse(body);
    if (!document.isObject())
        throw DecodingError(DecodingError::Reason::Malformed);
    return document.object();
}

QJsonArray parseArray(const QByteArray &body)
{
    const QJsonDocument document = parse(body);
    if (!document.isArray())
        throw DecodingError(DecodingError::Reason::Malformed);
    return document.array();
}

QList<QJsonObject> parseArrayOfObjects(const QByteArray &body)
{
    const QJsonArray array = parseArray(body);
    QList<QJsonObject> objects;
    objects.reserve(array.size());
    for (const QJsonValue &element : array) {
        // One element of another type fails the whole array; nothing partial is returned.
        if (!element.isObject())
            throw DecodingError(DecodingError::Reason::Malformed);
        objects.append(element.toObject());
    }
    return objects;
}

QString requiredString(const QJsonObject &object, QStringView key)
{
    const QJsonValue value = object.value(key);
    // A JSON null is treated like an absent key, so {"name": null} throws Missing while {"name":
    // 3} throws Malformed.
    if (value.isUndefined() || value.isNull())
        throw DecodingError(DecodingError::Reason::Missing);
    if (!value.isString())
        throw DecodingError(DecodingError::Reason::Malformed);
    return value.toString();
}

std::optional<QString> optionalString(const QJsonObject &object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw DecodingError(DecodingError::Reason::Malformed);
    return value.toString();
}

} // namespace JsonFields
