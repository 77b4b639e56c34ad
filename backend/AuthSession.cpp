/*
 * Decodes the auth service's token replies and user objects into AuthSession and AuthUser, and
 * writes a session back to JSON. Three small readers each check one key and set errorText when it
 * fails. decodeTokenReply runs them in a fixed order and stops at the first failure, then decodes
 * the nested user with decodeUser. toJson writes the user object as it was received, and adds the
 * provider tokens only when they are present.
 */
#include "backend/AuthSession.h"

#include <QUuid>

namespace {

bool readText(const QJsonObject &object, const char *key, QString *out, QString *errorText)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // Absent, null and non-string values all fail alike.
    if (!value.isString()) {
        *errorText = QStringLiteral("the reply has no text \"%1\"").arg(QLatin1String(key));
        return false;
    }
    *out = value.toString();
    return true;
}

bool readOptionalText(const QJsonObject &object, const char *key, std::optional<QString> *out,
                      QString *errorText)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // Absent or null leaves *out untouched, so a field that starts empty stays empty.
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString()) {
        *errorText = QStringLiteral("\"%1\" in the reply is not a text").arg(QLatin1String(key));
        return false;
    }
    *out = value.toString();
    return true;
}

bool readNumber(const QJsonObject &object, const char *key, double *out, QString *errorText)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // isDouble holds for every JSON number, integers included, so "expires_in": 3600 is read as
    // 3600.0.
    if (!value.isDouble()) {
        *errorText = QStringLiteral("the reply has no number \"%1\"").arg(QLatin1String(key));
        return false;
    }
    *out = value.toDouble();
    return true;
}

} // namespace

std::optional<AuthUser> decodeUser(const QJsonObject &object, QString *errorText)
{
    AuthUser user;
    QString audience;
    // aud must be a string, but its value is kept only inside attributes.
    if (!readText(object, "id", &user.id, errorText)
        || !readText(object, "aud", &audience, errorText)
        || !readOptionalText(object, "email", &user.email, errorText))
        return std::nullopt;
    // fromString gives a null QUuid for text it cannot parse, which fails here.
    if (QUuid::fromString(user.id).isNull()) {
        *errorText = QStringLiteral("the user id is not a UUID");
        return std::nullopt;
    }
    // The whole object, id and email included, is kept so that toJson can write it back unchanged.
    user.attributes = object;
    return user;
}

std::optional<AuthSession> decodeTokenReply(const QJsonObject &reply, QString *errorText)
{
    AuthSession session;
    // Keys are checked in this order, and errorText names the first that fails; a reply missing
    // both access_token and user reports access_token.
    if (!readText(reply, "access_token", &session.access_token, errorText)
        || !readText(reply, "token_type", &session.token_type, errorText)
        || !readNumber(reply, "expires_in", &session.expires_in, errorText)
        || !readNumber(reply, "expires_at", &session.expires_at, errorText)
        || !readText(reply, "refresh_token", &session.refresh_token, errorText)
        || !readOptionalText(reply, "provider_token", &session.provider_token, errorText)
        || !readOptionalText(reply, "provider_refresh_token", &session.provider_refresh_token,
                             errorText))
        return std::nullopt;
    const QJsonValue user = reply.value(QLatin1String("user"));
    if (!user.isObject()) {
        *errorText = QStringLiteral("the reply has no object \"user\"");
        return std::nullopt;
    }
    // errorText from the user, such as a non-UUID id, passes up unchanged.
    std::optional<AuthUser> decodedUser = decodeUser(user.toObject(), errorText);
    if (!decodedUser)
        return std::nullopt;
    session.user = std::move(*decodedUser);
    return session;
}

QJsonObject AuthSession::toJson() const
{
    // The user is written from attributes, the object it was decoded from, so decodeTokenReply
    // reads the same id and email back from this output.
    QJsonObject object{
        {QStringLiteral("access_token"), access_token},
        {QStringLiteral("token_type"), token_type},
        {QStringLiteral("expires_in"), expires_in},
        {QStringLiteral("expires_at"), expires_at},
        {QStringLiteral("refresh_token"), refresh_token},
        {QStringLiteral("user"), user.attributes},
    };
    // Absent provider tokens are left out rather than written as null; readOptionalText treats the
    // two alike.
    if (provider_token)
        object.insert(QStringLiteral("provider_token"), *provider_token);
    if (provider_refresh_token)
        object.insert(QStringLiteral("provider_refresh_token"), *provider_refresh_token);
    return object;
}
