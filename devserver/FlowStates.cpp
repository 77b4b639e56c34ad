/*
 * Keeps PKCE sign-in flows as flow_states rows. create() stores the challenge, live() loads a flow
 * that has not expired, issueAuthCode() attaches a single auth code, and exchange() checks the
 * verifier and deletes the flow. Only a digest of the auth code is stored. Expiry is measured in
 * milliseconds from the row's created_at against the Clock.
 */
#include "devserver/FlowStates.h"

#include "devserver/AuthError.h"
#include "devserver/Clock.h"
#include "devserver/Database.h"
#include "devserver/Secrets.h"

namespace DevServer {

namespace {

AuthError notFound()
{
    return {404, QStringLiteral("flow_state_not_found"),
            QStringLiteral("invalid flow state, no valid flow state found")};
}

AuthError expiredError()
{
    return {400, QStringLiteral("flow_state_expired"),
            QStringLiteral("invalid flow state, flow state has expired")};
}

} // namespace

FlowStates::FlowStates(Database &database, const Clock &clock, qint64 lifetimeSeconds)
    : m_database(database)
    , m_clock(clock)
    , m_lifetimeMs(lifetimeSeconds * 1000)
{
}

// The boundary counts as expired: a flow created at 1000 ms with a 600 s lifetime dies at exactly
// 601000 ms.
bool FlowStates::expired(qint64 createdAtMs) const
{
    return createdAtMs + m_lifetimeMs <= m_clock.nowMs();
}

QString FlowStates::create(const QString &userId, const QString &provider, const QString &challenge,
                           const QString &method, const QString &redirectTo)
{
    const QString id = Secrets::newUuid();
    m_database.run(
        QStringLiteral("INSERT INTO flow_states (id, user_id, provider, "
                       "code_challenge, code_challenge_method, redirect_to, "
                       "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {id, userId, provider, challenge, method.toLower(), redirectTo, m_clock.nowMs()});
    return id;
}

FlowState FlowStates::live(const QString &id)
{
    const auto row = m_database.row(
        QStringLiteral("SELECT user_id, provider, redirect_to, auth_code_digest, created_at "
                       "FROM flow_states WHERE id = ?"),
        {id});
    if (!row)
        throw notFound();
    // An expired row is deleted before throwing, so the next lookup of it reports not found
    // instead of expired.
    if (expired(row->value(QStringLiteral("created_at")).toLongLong())) {
        remove(id);
        throw expiredError();
    }
    return {id, row->value(QStringLiteral("user_id")).toString(),
            row->value(QStringLiteral("provider")).toString(),
            row->value(QStringLiteral("redirect_to")).toString(),
            !row->value(QStringLiteral("auth_code_digest")).isNull()};
}

QString FlowStates::issueAuthCode(const QString &id)
{
    // live() throws for a missing or expired flow. A flow that already holds a code is refused as
    // not found, so a second call gets no new code.
    if (live(id).hasAuthCode)
        throw notFound(); // a flow hands out one code only
    const QString authCode = Secrets::newUuid();
    // Only the digest is kept; the plain code is returned once, to this caller.
    m_database.run(QStringLiteral("UPDATE flow_states SET auth_code_digest = ? WHERE id = ?"),
                   {Secrets::digest(authCode), id});
    return authCode;
}

ExchangedFlow FlowStates::exchange(const QString &authCode, const QString &verifier)
{
    const auto row = m_database.row(
        QStringLiteral("SELECT id, user_id, provider, code_challenge, code_challenge_method, "
                       "created_at FROM flow_states WHERE auth_code_digest = ?"),
        {Secrets::digest(authCode)});
    if (!row)
        throw notFound();
    const QString id = row->value(QStringLiteral("id")).toString();
    if (expired(row->value(QStringLiteral("created_at")).toLongLong())) {
        remove(id);
        throw expiredError();
    }
    // A wrong verifier throws but keeps the flow, so the same code can be tried again until the
    // flow expires.
    if (!Secrets::verifierMatches(verifier, row->value(QStringLiteral("code_challenge")).toString(),
                                  row->value(QStringLiteral("code_challenge_method")).toString())) {
        throw AuthError {400, QStringLiteral("bad_code_verifier"),
                         QStringLiteral("code challenge does not match previously saved code "
                                        "verifier")};
    }
    // Deleting the flow before returning makes each auth code usable only once.
    remove(id);
    return {row->value(QStringLiteral("user_id")).toString(),
            row->value(QStringLiteral("provider")).toString()};
}

void FlowStates::remove(const QString &id)
{
    m_database.run(QStringLiteral("DELETE FROM flow_states WHERE id = ?"), {id});
}

} // namespace DevServer
