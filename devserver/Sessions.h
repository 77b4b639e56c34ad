#pragma once

#include <QJsonObject>
#include <QString>

namespace DevServer {

class Clock;
class Database;
class Jwt;
class Users;
struct User;

// Signed-in sessions: each has a chain of refresh tokens of which only the newest may be used,
// and hands out short-lived access tokens. Refresh tokens are kept as digests.
class Sessions
{
public:
    Sessions(Database &database, const Jwt &jwt, const Clock &clock, Users &users,
             qint64 tokenLifetime, QString issuer);

    // Starts a session for user, signed in through provider ("email", "google", "apple").
    // Answers the token reply.
    QJsonObject open(const User &user, const QString &provider);
    // The provider a live session was opened through, or a null text.
    QString provider(const QString &sessionId);

    // Rotates refreshToken and answers the next token reply. A token used before ends its
    // session. Throws AuthError.
    QJsonObject refresh(const QString &refreshToken);

    // Ends sessions of userId: "global" all, "local" sessionId, "others" all but sessionId.
    void end(const QString &userId, const QString &sessionId, const QString &scope);

private:
    QJsonObject tokenReply(const User &user, const QString &sessionId, const QString &provider);

    Database &m_database;
    const Jwt &m_jwt;
    const Clock &m_clock;
    Users &m_users;
    qint64 m_tokenLifetime;
    QString m_issuer;
};

} // namespace DevServer
