/*
 * Turns a refusal of the database API into its HTTP reply and builds the common refusals. reply
 * writes the four fields as a JSON object, with an empty details or hint sent as null. The
 * factories fix status, code and message for row-level security, parse failures, unknown columns
 * and bad values.
 */
#include "devserver/RestError.h"

#include <QJsonObject>

namespace DevServer {

namespace {

QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

} // namespace

HttpResponse RestError::reply() const
{
    HttpResponse response
        = HttpResponse::json(status,
                             QJsonObject {{QStringLiteral("code"), code},
                                          {QStringLiteral("details"), textOrNull(details)},
                                          {QStringLiteral("hint"), textOrNull(hint)},
                                          {QStringLiteral("message"), message}});
    // A 401 reply with a PGRST3 code also carries a WWW-Authenticate challenge. Double quotes in
    // the message become single quotes so they cannot end the quoted description early.
    if (status == 401 && code.startsWith(QLatin1String("PGRST3"))) {
        response.setHeader("WWW-Authenticate",
                           "Bearer error=\"invalid_token\", error_description=\""
                               + message.toUtf8().replace('"', '\'') + '"');
    }
    return response;
}

RestError RestError::rowSecurity(bool anonymous, const QString &table)
{
    return {
        anonymous ? 401 : 403,
        QStringLiteral("42501"),
        QStringLiteral("new row violates row-level security policy for table \"%1\"").arg(table),
        {},
        {}};
}

RestError RestError::parse(const QString &what, const QString &value, const QString &details)
{
    // Example: parse("order", "x.up") gives the message "failed to parse order (x.up)".
    return {400,
            QStringLiteral("PGRST100"),
            QStringLiteral("failed to parse %1 (%2)").arg(what, value),
            details,
            {}};
}

RestError RestError::unknownColumn(const QString &table, const QString &column)
{
    return {400,
            QStringLiteral("42703"),
            QStringLiteral("column %1.%2 does not exist").arg(table, column),
            {},
            {}};
}

RestError RestError::badValue(const QString &typeName, const QString &value)
{
    return {400,
            QStringLiteral("22P02"),
            QStringLiteral("invalid input syntax for type %1: \"%2\"").arg(typeName, value),
            {},
            {}};
}

} // namespace DevServer
