/*
 * Builds the JSON of a successful sign-in reply, a bearer session with a fixed refresh token, for
 * scripted auth endpoints.
 */
#include "support/AuthReplies.h"

#include <QDateTime>

namespace TestSupport {

QJsonObject tokenReply(const QString &userId, const QString &accessToken, const QString &email)
{
    // The e-mail key is left out entirely, not set to empty, when email is empty.
    QJsonObject user{{"id", userId}, {"aud", "authenticated"}};
    if (!email.isEmpty())
        user.insert("email", email);
    return QJsonObject{
        {"access_token", accessToken},
        {"token_type", "bearer"},
        {"expires_in", 3600},
        {"expires_at", double(QDateTime::currentSecsSinceEpoch() + 3600)},
        {"refresh_token", "refresh-1"},
        {"user", user},
    };
}

} // namespace TestSupport
