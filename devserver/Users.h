#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace DevServer {

class Clock;
class Database;

struct User
{
    QString id; // lower-case UUID
    QString email;
    qint64 createdAtMs = 0;
    std::optional<qint64> confirmedAtMs;
    std::optional<qint64> lastSignInAtMs;
};

// The accounts: one per e-mail address, created by the first sign-in e-mail.
class Users
{
public:
    Users(Database &database, const Clock &clock);

    std::optional<User> byEmail(const QString &email);
    std::optional<User> byId(const QString &id);
    User create(const QString &email);
    User ensure(const QString &email);
    // Confirms the address (once) and stamps the sign-in.
    void recordSignIn(const QString &id);
    // When the latest sign-in e-mail went to the user (ms since 1970), and stamping it.
    std::optional<qint64> emailSentMs(const QString &id);
    void recordEmailSent(const QString &id);

    // The user object of token replies.
    static QJsonObject toJson(const User &user, const QString &provider);
    // Addresses are compared trimmed and in lower case.
    static QString normalizedEmail(const QString &email);
    static bool isValidEmail(const QString &email);

private:
    std::optional<User> find(const QString &column, const QString &value);

    Database &m_database;
    const Clock &m_clock;
};

// Milliseconds since 1970 as the API writes times: ISO 8601 in UTC.
QString isoTime(qint64 ms);

} // namespace DevServer
