/*
 * Issues and renews sign-in sessions, each with a chain of refresh tokens and a signed access
 * token. open adds a session row, stamps the user's sign-in and builds the token reply, committing
 * all three together. refresh finds the session through the digest of the presented refresh token,
 * marks that token used and issues the next one in the same session. Showing an already used token
 * deletes the whole session. tokenReply is the single place that mints a refresh token, stores
 * only its digest and signs the access token's claims, so the raw refresh token exists only in the
 * reply.
 */
#include "devserver/Sessions.h"

#include "devserver/AuthError.h"
#include "devserver/Clock.h"
#include "devserver/Database.h"
#include "devserver/Jwt.h"
#include "devserver/Secrets.h"
#include "devserver/Users.h"

#include <QJsonArray>

namespace DevServer {

namespace {

// Refresh tokens are opaque random texts; 24 bytes give 32 characters.
constexpr int refreshTokenBytes = 24;

// How the token says the user proved who they are: a code or link from an e-mail, or a
// provider's sign-in.
QString authenticationMethod(const QString &provider)
{
    // Any provider other than "email" counts as "oauth". For example, "google" and "apple" both
    // give "oauth", and "email" gives "otp".
    return provider == QLatin1String("email") ? QStringLiteral("otp") : QStringLiteral("oauth");
}

} // namespace

Sessions::Sessions(Database &database, const Jwt &jwt, const Clock &clock, Users &users,
                   qint64 tokenLifetime, QString issuer)
    : m_database(database)
    , m_jwt(jwt)
    , m_clock(clock)
    , m_users(users)
    , m_tokenLifetime(tokenLifetime)
    , m_issuer(std::move(issuer))
{
}

QJsonObject Sessions::open(const User &user, const QString &provider)
{
    // The session id goes into the refresh token rows and into the access token's "session_id"
    // claim, so end and provider can later find the session by it.
    const QString sessionId = Secrets::newUuid();
    Database::Transaction transaction(m_database);
    m_database.run(QStringLiteral("INSERT INTO sessions (id, user_id, provider, created_at) "
                                  "VALUES (?, ?, ?, ?)"),
                   {sessionId, user.id, provider, m_clock.nowMs()});
    // The user is read again after the sign-in stamp. That way the reply's "confirmed_at" and
    // "last_sign_in_at" show this sign-in rather than the values passed in. The dereference
    // requires that user.id names an existing row.
    m_users.recordSignIn(user.id);
    QJsonObject reply = tokenReply(*m_users.byId(user.id), sessionId, provider);
    // The session row, the sign-in stamp and the first refresh token row are committed together,
    // only after the reply has been built.
    transaction.commit();
    return reply;
}

QJsonObject Sessions::refresh(const QString &refreshToken)
{
    // Tokens are looked up by digest, never by raw text. Because of the join, a token whose
    // session row was deleted (by end or by reuse) is not found, and it fails with
    // "refresh_token_not_found".
    const auto token = m_database.row(
        QStringLiteral(
            "SELECT r.session_id, r.revoked, s.user_id, s.provider FROM refresh_tokens r "
            "JOIN sessions s ON s.id = r.session_id WHERE r.token_digest = ?"),
        {Secrets::digest(refreshToken)});
    if (!token) {
        throw AuthError {400, QStringLiteral("refresh_token_not_found"),
                         QStringLiteral("Invalid Refresh Token: Refresh Token Not Found")};
    }
    const QString sessionId = token->value(QStringLiteral("session_id")).toString();
    // A revoked row means this token was already rotated once. The session is deleted here, before
    // the error is thrown, so every later token of that session fails as well.
    if (token->value(QStringLiteral("revoked")).toBool()) {
        // A used token coming back means it leaked or was copied: the whole session ends.
        m_database.run(QStringLiteral("DELETE FROM sessions WHERE id = ?"), {sessionId});
        throw AuthError {400, QStringLiteral("refresh_token_already_used"),
                         QStringLiteral("Invalid Refresh Token: Already Used")};
    }
    // A session whose user row is gone gets the same answer as an unknown token.
    const auto user = m_users.byId(token->value(QStringLiteral("user_id")).toString());
    if (!user) {
        throw AuthError {400, QStringLiteral("refresh_token_not_found"),
                         QStringLiteral("Invalid Refresh Token: Refresh Token Not Found")};
    }
    Database::Transaction transaction(m_database);
    // Revoking the presented token and inserting its successor happen in one transaction. After
    // commit, only the new token can renew the session.
    m_database.run(QStringLiteral("UPDATE refresh_tokens SET revoked = 1 WHERE token_digest = ?"),
                   {Secrets::digest(refreshToken)});
    QJsonObject reply
        = tokenReply(*user, sessionId, token->value(QStringLiteral("provider")).toString());
    transaction.commit();
    return reply;
}

void Sessions::end(const QString &userId, const QString &sessionId, const QString &scope)
{
    // Sessions are matched by both id and user id, so a session id belonging to another user
    // deletes nothing. Any scope other than "local" or "others", "global" included, deletes all of
    // the user's sessions.
    if (scope == QLatin1String("local")) {
        m_database.run(QStringLiteral("DELETE FROM sessions WHERE id = ? AND user_id = ?"),
                       {sessionId, userId});
    } else if (scope == QLatin1String("others")) {
        m_database.run(QStringLiteral("DELETE FROM sessions WHERE user_id = ? AND id <> ?"),
                       {userId, sessionId});
    } else {
        m_database.run(QStringLiteral("DELETE FROM sessions WHERE user_id = ?"), {userId});
    }
}

QString Sessions::provider(const QString &sessionId)
{
    const auto row
        = m_database.row(QStringLiteral("SELECT provider FROM sessions WHERE id = ?"), {sessionId});
    // An unknown or deleted session gives a null QString.
    return row ? row->value(QStringLiteral("provider")).toString() : QString();
}

QJsonObject Sessions::tokenReply(const User &user, const QString &sessionId,
                                 const QString &provider)
{
    // The raw token is returned to the caller only. The database keeps its digest, so a stolen
    // database row cannot be presented as a token.
    const QString refreshToken = QString::fromLatin1(Secrets::randomToken(refreshTokenBytes));
    m_database.run(QStringLiteral("INSERT INTO refresh_tokens (token_digest, session_id, "
                                  "created_at) VALUES (?, ?, ?)"),
                   {Secrets::digest(refreshToken), sessionId, m_clock.nowMs()});

    // The claims use seconds, while the database rows use milliseconds. For example, now = 1000
    // with a lifetime of 3600 gives exp = 4600.
    const qint64 now = m_clock.nowSeconds();
    const qint64 expiresAt = now + m_tokenLifetime;
    const QJsonObject claims {
        {QStringLiteral("iss"), m_issuer},
        {QStringLiteral("sub"), user.id},
        {QStringLiteral("aud"), QStringLiteral("authenticated")},
        {QStringLiteral("exp"), expiresAt},
        {QStringLiteral("iat"), now},
        {QStringLiteral("email"), user.email},
        {QStringLiteral("phone"), QStringLiteral("")},
        {QStringLiteral("app_metadata"),
         QJsonObject {{QStringLiteral("provider"), provider},
                      {QStringLiteral("providers"), QJsonArray {provider}}}},
        {QStringLiteral("user_metadata"), QJsonObject {}},
        {QStringLiteral("role"), QStringLiteral("authenticated")},
        {QStringLiteral("aal"), QStringLiteral("aal1")},
        {QStringLiteral("amr"),
         QJsonArray {QJsonObject {{QStringLiteral("method"), authenticationMethod(provider)},
                                  {QStringLiteral("timestamp"), now}}}},
        {QStringLiteral("session_id"), sessionId},
        {QStringLiteral("is_anonymous"), false},
    };
    // "expires_in" is the lifetime itself. "expires_at" is the same absolute second as the "exp"
    // claim.
    return {
        {QStringLiteral("access_token"), QString::fromLatin1(m_jwt.sign(claims))},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("expires_in"), m_tokenLifetime},
        {QStringLiteral("expires_at"), expiresAt},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("user"), Users::toJson(user, provider)},
    };
}

} // namespace DevServer
