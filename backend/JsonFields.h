#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// Reading reply bodies by field name. Every function throws DecodingError when the JSON is not
// of the expected shape; fields that the caller does not ask for are ignored.
namespace JsonFields {

QJsonObject parseObject(const QByteArray &body);
QJsonArray parseArray(const QByteArray &body);
// An array whose every element is an object.
QList<QJsonObject> parseArrayOfObjects(const QByteArray &body);

// A text field that must be present.
QString requiredString(const QJsonObject &object, QStringView key);
// A text field that may be absent or null; any other type is an error.
std::optional<QString> optionalString(const QJsonObject &object, QStringView key);

} // namespace JsonFields
