/*
 * Builds the auth service's requests as plain BackendRequest values, and turns its replies into
 * sessions or AuthError values. Each builder starts from post(), may add a redirect_to query item
 * and sets a compact JSON body; nothing is sent here. Reply decoding reuses decodeTokenReply and
 * decodeUser. When those fail, it works out the DecodingError reason again by checking which
 * required keys are absent. Error replies are parsed leniently into ErrorBody, and errorFromReply
 * takes the code from "code" or "error_code" by the reply's API version header before sorting it
 * into a kind.
 */
#include "backend/AuthRequests.h"

#include "backend/AuthClient.h"
#include "backend/BackendErrors.h"
#include "backend/JsonFields.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>

namespace AuthRequests {

namespace {

// Only method and path are set; query, headers and body keep their defaults until the caller fills
// them.
BackendRequest post(const QString &path)
{
    BackendRequest request;
    request.method = "POST";
    request.path = path;
    return request;
}

RequestBody jsonBody(const QJsonObject &object)
{
    // Compact output keeps the body free of indentation and newlines.
    return RequestBody::fromBytes(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString absoluteText(const QUrl &url)
{
    // FullyEncoded gives the percent-encoded form of the whole URL as one text, which goes out as
    // a single query value.
    return url.toString(QUrl::FullyEncoded);
}

void addRedirect(QList<QueryItem> &query, const std::optional<QUrl> &redirectTo)
{
    // An absent redirect adds no item at all, rather than an item with an empty value.
    if (redirectTo)
        query.append({QStringLiteral("redirect_to"), absoluteText(*redirectTo)});
}

// Whether a required key is absent, which the decoding error tells apart from a wrong type.
bool lacksAny(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    // Null counts as absent, so {"id": null} makes the reason Missing, while {"id": 5} does not
    // and ends as Malformed.
    for (const char *key : keys) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return true;
    }
    return false;
}

DecodingError userDecodingError(const QJsonObject &user)
{
    // Only the presence of id and aud is checked. When both are there, decodeUser failed on a
    // wrong type or an id that is not a UUID, hence Malformed.
    return DecodingError(lacksAny(user, {"id", "aud"}) ? DecodingError::Reason::Missing
                                                       : DecodingError::Reason::Malformed);
}

DecodingError tokenReplyDecodingError(const QJsonObject &reply)
{
    // Optional keys such as provider_token are not listed, so only required keys decide Missing.
    // The user's own keys count only when user is an object; a user given as a string gives
    // Malformed.
    if (lacksAny(
            reply,
            {"access_token", "token_type", "expires_in", "expires_at", "refresh_token", "user"})
        || (reply.value(QLatin1String("user")).isObject()
            && lacksAny(reply.value(QLatin1String("user")).toObject(), {"id", "aud"})))
        return DecodingError(DecodingError::Reason::Missing);
    return DecodingError(DecodingError::Reason::Malformed);
}

// The auth service's error object; every key may be absent (or null).
struct ErrorBody
{
    // Each field holds the key's string when present and nothing otherwise.
    std::optional<QString> msg, message, errorDescription, error, code, errorCode;
    std::optional<QStringList> weakPasswordReasons;

    QString text() const
    {
        // Order of preference is msg, message, error_description, then error; for
        // {"error":"x","msg":"y"} the text is "y". code and error_code are never used as text.
        for (const std::optional<QString> *candidate : {&msg, &message, &errorDescription, &error})
            if (*candidate)
                return **candidate;
        return QStringLiteral("Unknown");
    }
};

// Nothing when body is not an error object, or a key of it has another type.
std::optional<ErrorBody> parseErrorBody(const QByteArray &body)
{
    try {
        const QJsonObject object = JsonFields::parseObject(body);
        ErrorBody parsed;
        parsed.msg = JsonFields::optionalString(object, u"msg");
        parsed.message = JsonFields::optionalString(object, u"message");
        parsed.errorDescription = JsonFields::optionalString(object, u"error_description");
        parsed.error = JsonFields::optionalString(object, u"error");
        parsed.code = JsonFields::optionalString(object, u"code");
        parsed.errorCode = JsonFields::optionalString(object, u"error_code");
        const QJsonValue weak = object.value(QLatin1String("weak_password"));
        // weak_password counts only as an object whose "reasons" is an array of strings; any other
        // shape rejects the whole body, not just this key.
        if (!weak.isUndefined() && !weak.isNull()) {
            // toObject on a non-object gives an empty object, so reasons is then undefined; the
            // check below covers both cases.
            const QJsonValue reasons = weak.toObject().value(QLatin1String("reasons"));
            if (!weak.isObject() || !reasons.isArray())
                return std::nullopt;
            QStringList texts;
            for (const QJsonValue &reason : reasons.toArray()) {
                if (!reason.isString())
                    return std::nullopt;
                texts.append(reason.toString());
            }
            parsed.weakPasswordReasons = texts;
        }
        return parsed;
    } catch (const DecodingError &) {
        // errorFromReply turns this nothing into a generic Server error that keeps the reply's
        // status.
        return std::nullopt;
    }
}

// Replies of API version 2024-01-01 and later name their error in "code".
bool speaksCodeVersion(const BackendReply &reply)
{
    // A header that does not parse as yyyy-MM-dd gives an invalid date and so false; "2023-12-31"
    // is false, while "2024-01-01" and later dates are true.
    const QDate date = QDate::fromString(QString::fromLatin1(reply.headers.value(apiVersionHeader)),
                                         QStringLiteral("yyyy-MM-dd"));
    return date.isValid() && date >= QDate(2024, 1, 1);
}

bool isSessionCleanupCode(const QString &code)
{
    // Built once, on first use; the match is exact and case-sensitive.
    static const QStringList codes
        = {QStringLiteral("session_not_found"), QStringLiteral("session_expired"),
           QStringLiteral("refresh_token_not_found"), QStringLiteral("refresh_token_already_used")};
    return codes.contains(code);
}

} // namespace

BackendRequest emailLink(const QString &email, const std::optional<QUrl> &redirectTo,
                         bool createUser, const PkcePair &pkce)
{
    BackendRequest request = post(QStringLiteral("otp"));
    // redirect_to goes in the query, while every other field goes in the JSON body.
    addRedirect(request.query, redirectTo);
    // Only the challenge goes out here; exchangeCode later sends the matching verifier as
    // code_verifier.
    request.body = jsonBody({{QStringLiteral("email"), email},
                             {QStringLiteral("create_user"), createUser},
                             {QStringLiteral("code_challenge"), pkce.challenge},
                             {QStringLiteral("code_challenge_method"), pkce.method}});
    return request;
}

BackendRequest verifyEmailCode(const QString &email, const QString &code, const QString &type,
                               const std::optional<QUrl> &redirectTo)
{
    BackendRequest request = post(QStringLiteral("verify"));
    addRedirect(request.query, redirectTo);
    request.body = jsonBody({{QStringLiteral("email"), email},
                             {QStringLiteral("token"), code},
                             {QStringLiteral("type"), type}});
    return request;
}

BackendRequest verifyTokenHash(const QString &tokenHash, const QString &type)
{
    // Only the hash and the type are sent: no e-mail address and no redirect_to, unlike
    // verifyEmailCode.
    BackendRequest request = post(QStringLiteral("verify"));
    request.body
        = jsonBody({{QStringLiteral("token_hash"), tokenHash}, {QStringLiteral("type"), type}});
    return request;
}

BackendRequest exchangeCode(const QString &code, const std::optional<QString> &verifier)
{
    BackendRequest request = post(QStringLiteral("token"));
    // The assignment replaces the whole query, so grant_type is its only item.
    request.query = {{QStringLiteral("grant_type"), QStringLiteral("pkce")}};
    // Without a stored verifier the key still goes out, as null, and the server refuses.
    request.body = jsonBody(
        {{QStringLiteral("auth_code"), code},
         {QStringLiteral("code_verifier"), verifier ? QJsonValue(*verifier) : QJsonValue()}});
    return request;
}

BackendRequest refreshSession(const QString &refreshToken)
{
    BackendRequest request = post(QStringLiteral("token"));
    request.query = {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")}};
    request.body = jsonBody({{QStringLiteral("refresh_token"), refreshToken}});
    return request;
}

BackendRequest logout(const QString &scope, const QString &accessToken)
{
    BackendRequest request = post(QStringLiteral("logout"));
    request.query = {{QStringLiteral("scope"), scope}};
    // The token is sent as UTF-8 after the "Bearer " prefix; an empty token still produces the
    // header.
    request.headers.set("Authorization", "Bearer " + accessToken.toUtf8());
    return request;
}

QList<QueryItem> authorizeQuery(const QString &provider, const std::optional<QString> &scopes,
                                const std::optional<QUrl> &redirectTo, const PkcePair &pkce,
                                const QList<QueryItem> &extra)
{
    // The order is fixed: provider, scopes, redirect_to, the two challenge items, then each item
    // of extra as given. Items in extra that repeat an earlier name are not removed.
    QList<QueryItem> query = {{QStringLiteral("provider"), provider}};
    if (scopes)
        query.append({QStringLiteral("scopes"), *scopes});
    addRedirect(query, redirectTo);
    query.append({QStringLiteral("code_challenge"), pkce.challenge});
    query.append({QStringLiteral("code_challenge_method"), pkce.method});
    query.append(extra);
    return query;
}

AuthSession decodeSession(const QByteArray &body)
{
    const QJsonObject reply = JsonFields::parseObject(body);
    // The error text of decodeTokenReply is dropped; the thrown DecodingError carries only a
    // reason.
    QString unused;
    std::optional<AuthSession> session = decodeTokenReply(reply, &unused);
    // The reason is worked out again from the reply: a missing required key gives Missing,
    // anything else Malformed.
    if (!session)
        throw tokenReplyDecodingError(reply);
    return std::move(*session);
}

std::optional<AuthSession> decodeVerifyReply(const QByteArray &body)
{
    const QJsonObject reply = JsonFields::parseObject(body);
    QString unused;
    // A full token reply wins. Otherwise the top-level object itself must decode as a user, the
    // case of a verify reply that carries only the user.
    if (std::optional<AuthSession> session = decodeTokenReply(reply, &unused))
        return session;
    if (!decodeUser(reply, &unused))
        throw userDecodingError(reply);
    return std::nullopt;
}

AuthError errorFromReply(const BackendReply &reply)
{
    // A body that is not a usable error object gives a Server error with code unexpected_failure
    // and the reply's status.
    const std::optional<ErrorBody> body = parseErrorBody(reply.body);
    if (!body)
        return AuthError(AuthError::Kind::Server, QStringLiteral("Unexpected error"),
                         QStringLiteral("unexpected_failure"), reply.status);

    // "code" is used only from API version 2024-01-01 on and only when present; otherwise
    // "error_code" is used. For an older reply that has only "code", code is nothing.
    const std::optional<QString> code
        = speaksCodeVersion(reply) && body->code ? body->code : body->errorCode;
    // A weak password is either the code weak_password or, with no code at all, a body carrying
    // reasons. Reasons next to any other code fall through to the later cases.
    if (code == QLatin1String("weak_password") || (!code && body->weakPasswordReasons))
        return AuthError(AuthError::Kind::WeakPassword, body->text(),
                         code.value_or(QStringLiteral("weak_password")), reply.status,
                         body->weakPasswordReasons.value_or(QStringList()));
    // For example, version 2024-01-01 with code "session_expired" gives SessionMissing with a
    // fixed message, whatever the body's text says.
    if (code && isSessionCleanupCode(*code))
        return AuthError(AuthError::Kind::SessionMissing, QStringLiteral("Auth session missing."),
                         *code, reply.status);
    // Any other reply keeps the body's text and its code, or "unknown" when there is no code.
    return AuthError(AuthError::Kind::Server, body->text(),
                     code.value_or(QStringLiteral("unknown")), reply.status);
}

} // namespace AuthRequests
