#pragma once

#include "backend/AuthSession.h"
#include "backend/BackendReply.h"
#include "backend/BackendRequest.h"
#include "backend/Pkce.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

class AuthError;

// The requests of the auth service and the reading of its replies. Bodies are JSON objects that
// leave out fields without a value; the code exchange's "code_verifier" is the one field sent
// as null when there is none.
namespace AuthRequests {

// The API version every auth request announces unless it names another.
inline constexpr char apiVersionHeader[] = "X-Supabase-Api-Version";
inline constexpr char apiVersion[] = "2024-01-01";

// POST otp: an e-mailed sign-in link (and code) for email, with the challenge of pkce.
BackendRequest emailLink(const QString &email, const std::optional<QUrl> &redirectTo,
                         bool createUser, const PkcePair &pkce);
// POST verify: the code typed from the e-mail.
BackendRequest verifyEmailCode(const QString &email, const QString &code, const QString &type,
                               const std::optional<QUrl> &redirectTo);
// POST verify: the token hash of an e-mailed link.
BackendRequest verifyTokenHash(const QString &tokenHash, const QString &type);
// POST token?grant_type=pkce: the callback's code for a session.
BackendRequest exchangeCode(const QString &code, const std::optional<QString> &verifier);
// POST token?grant_type=refresh_token.
BackendRequest refreshSession(const QString &refreshToken);
// POST logout?scope=...: ends the session of accessToken, without a body.
BackendRequest logout(const QString &scope, const QString &accessToken);
// The query of the provider sign-in URL ("authorize"), in its order.
QList<QueryItem> authorizeQuery(const QString &provider, const std::optional<QString> &scopes,
                                const std::optional<QUrl> &redirectTo, const PkcePair &pkce,
                                const QList<QueryItem> &extra);

// The session of a token reply; DecodingError when the body is not a complete token reply.
AuthSession decodeSession(const QByteArray &body);
// A verify reply: the session it carries, or nothing when it carries only the user.
// DecodingError when it is neither.
std::optional<AuthSession> decodeVerifyReply(const QByteArray &body);

// The failure an error reply (status outside 200-299) stands for. A reply naming one of the
// session-cleanup codes gives the kind SessionMissing: the caller removes the stored session.
AuthError errorFromReply(const BackendReply &reply);

} // namespace AuthRequests
