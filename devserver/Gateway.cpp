/*
 * Checks the two credentials an API request carries. checkApiKey() compares the apikey header with
 * the publishable key and returns either a 401 reply or nothing. caller() turns the Authorization
 * bearer token into a Caller, using Jwt to verify it.
 */
#include "devserver/Gateway.h"

#include "devserver/Jwt.h"
#include "devserver/Secrets.h"

#include <QJsonObject>

namespace DevServer {

Gateway::Gateway(QString publishableKey, const Jwt &jwt)
    : m_publishableKey(std::move(publishableKey))
    , m_jwt(jwt)
{
}

std::optional<HttpResponse> Gateway::checkApiKey(const HttpRequest &request) const
{
    // A missing header and a wrong key both give 401 and are told apart only by the message.
    if (!request.hasHeader("apikey")) {
        return HttpResponse::json(
            401,
            QJsonObject {{QStringLiteral("message"), QStringLiteral("No API key found in request")},
                         {QStringLiteral("hint"),
                          QStringLiteral("No `apikey` request header or url param was found.")}});
    }
    if (!Secrets::equalConstantTime(request.header("apikey"), m_publishableKey.toUtf8())) {
        return HttpResponse::json(
            401,
            QJsonObject {{QStringLiteral("message"), QStringLiteral("Invalid API key")},
                         {QStringLiteral("hint"),
                          QStringLiteral("Double check your Supabase `anon` or `service_role` "
                                         "API key.")}});
    }
    return std::nullopt;
}

Caller Gateway::caller(const HttpRequest &request) const
{
    using Kind = Caller::Kind;
    // No Authorization header, or the publishable key sent as the token, yields a default Caller.
    if (!request.hasHeader("Authorization"))
        return {};
    const QByteArray authorization = request.header("Authorization");
    // Only "Bearer " and "bearer " are accepted, so "BEARER x" is Invalid. Both prefixes are 7
    // characters long, which mid(7) skips.
    if (!authorization.startsWith("Bearer ") && !authorization.startsWith("bearer "))
        return {Kind::Invalid, {}, {}, QStringLiteral("Authorization is not a bearer token")};
    const QByteArray token = authorization.mid(7).trimmed();
    if (Secrets::equalConstantTime(token, m_publishableKey.toUtf8()))
        return {};

    const Jwt::Verified verified = m_jwt.verify(token);
    // An expired token is reported apart from other failures and carries the verifier's reason.
    if (verified.status == Jwt::Verified::Status::Expired)
        return {Kind::Expired, {}, {}, verified.reason};
    if (verified.status != Jwt::Verified::Status::Valid)
        return {Kind::Invalid, {}, {}, verified.reason};
    const QString subject = verified.claims.value(QStringLiteral("sub")).toString();
    // A valid signature is not enough: role must be "authenticated" and sub must be a UUID.
    if (verified.claims.value(QStringLiteral("role")).toString() != QStringLiteral("authenticated")
        || !Secrets::isUuid(subject))
        return {Kind::Invalid, {}, {}, QStringLiteral("JWT claims are not those of a user")};
    // The subject is lowercased, so the same UUID written in either case names one user.
    return {Kind::User,
            subject.toLower(),
            verified.claims.value(QStringLiteral("session_id")).toString(),
            {}};
}

} // namespace DevServer
