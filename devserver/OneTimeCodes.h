#pragma once

#include <QString>
#include <optional>

namespace DevServer {

class Clock;
class Database;
struct User;

// The secrets of a sign-in e-mail: a six-digit code and a token hash for the link.
struct IssuedCode
{
    QString code;
    QString tokenHash;
};

// What a used code or token hash leads to.
struct RedeemedCode
{
    QString userId;
    QString redirectTo; // as given when the e-mail was requested
    QString flowStateId; // the code-exchange flow the e-mail belongs to, or empty
};

// The latest sign-in e-mail per address. A new e-mail replaces the one before; code and token
// hash are good for one use within their lifetime and are stored as digests only.
class OneTimeCodes
{
public:
    OneTimeCodes(Database &database, const Clock &clock, qint64 lifetimeSeconds);

    IssuedCode issue(const User &user, const QString &redirectTo, const QString &flowStateId);
    std::optional<RedeemedCode> redeemCode(const QString &email, const QString &code);
    std::optional<RedeemedCode> redeemTokenHash(const QString &tokenHash);

private:
    std::optional<RedeemedCode> redeem(const QString &column, const QString &digest);

    Database &m_database;
    const Clock &m_clock;
    qint64 m_lifetimeMs;
};

} // namespace DevServer
