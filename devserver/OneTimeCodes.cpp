/*
 * Issues and redeems sign-in codes. issue stores digests of a fresh six-digit code and link token
 * hash, together with the user, redirect and flow, and hands the plain values back once. Either
 * value can later be redeemed through the shared lookup, which deletes the address's row whether
 * or not it has expired.
 */
#include "devserver/OneTimeCodes.h"

#include "devserver/Clock.h"
#include "devserver/Database.h"
#include "devserver/Secrets.h"
#include "devserver/Users.h"

namespace DevServer {

namespace {

// A code is only unique together with its address.
QString codeDigest(const QString &email, const QString &code)
{
    // The address goes through Users::normalizedEmail and the code is trimmed on both issue and
    // redeem, so a code typed with surrounding spaces still digests to the stored value.
    return Secrets::digest(Users::normalizedEmail(email) + u':' + code.trimmed());
}

} // namespace

OneTimeCodes::OneTimeCodes(Database &database, const Clock &clock, qint64 lifetimeSeconds)
    : m_database(database)
    , m_clock(clock)
    , m_lifetimeMs(lifetimeSeconds * 1000)
{
}

IssuedCode OneTimeCodes::issue(const User &user, const QString &redirectTo,
                               const QString &flowStateId)
{
    const IssuedCode issued {Secrets::randomDigits(6), Secrets::randomHex(28)};
    // INSERT OR REPLACE lets the new row displace an earlier one that clashes on the table's
    // unique key.
    m_database.run(QStringLiteral("INSERT OR REPLACE INTO one_time_codes (email, user_id, "
                                  "code_digest, token_hash_digest, redirect_to, flow_state_id, "
                                  "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                   {user.email, user.id, codeDigest(user.email, issued.code),
                    Secrets::digest(issued.tokenHash), redirectTo, flowStateId, m_clock.nowMs()});
    return issued;
}

std::optional<RedeemedCode> OneTimeCodes::redeemCode(const QString &email, const QString &code)
{
    return redeem(QStringLiteral("code_digest"), codeDigest(email, code));
}

std::optional<RedeemedCode> OneTimeCodes::redeemTokenHash(const QString &tokenHash)
{
    return redeem(QStringLiteral("token_hash_digest"), Secrets::digest(tokenHash.trimmed()));
}

std::optional<RedeemedCode> OneTimeCodes::redeem(const QString &column, const QString &digest)
{
    // column is one of the two fixed names above.
    const auto row = m_database.row(
        QStringLiteral("SELECT email, user_id, redirect_to, flow_state_id, created_at "
                       "FROM one_time_codes WHERE %1 = ?")
            .arg(column),
        {digest});
    if (!row)
        return std::nullopt;
    // Used or not, an expired e-mail is gone for good.
    m_database.run(QStringLiteral("DELETE FROM one_time_codes WHERE email = ?"),
                   {row->value(QStringLiteral("email"))});
    // The boundary counts as expired: with a code created at 1000 and a 600000 ms lifetime,
    // redemption fails from nowMs 601000 on.
    if (row->value(QStringLiteral("created_at")).toLongLong() + m_lifetimeMs <= m_clock.nowMs())
        return std::nullopt;
    return RedeemedCode {row->value(QStringLiteral("user_id")).toString(),
                         row->value(QStringLiteral("redirect_to")).toString(),
                         row->value(QStringLiteral("flow_state_id")).toString()};
}

} // namespace DevServer
