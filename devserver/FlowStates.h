#pragma once

#include <QString>
#include <optional>

namespace DevServer {

class Clock;
class Database;

// One code-exchange (PKCE) sign-in in progress: the challenge the client sent and where the
// browser returns to. Once the user is known, it gets a one-time auth code that, with the
// matching verifier, is exchanged for a session.
struct FlowState
{
    QString id;
    QString userId;
    QString provider; // "email", "google" or "apple"
    QString redirectTo;
    bool hasAuthCode = false;
};

struct ExchangedFlow
{
    QString userId;
    QString provider;
};

class FlowStates
{
public:
    FlowStates(Database &database, const Clock &clock, qint64 lifetimeSeconds);

    QString create(const QString &userId, const QString &provider, const QString &challenge,
                   const QString &method, const QString &redirectTo);
    // A flow that still lives; throws AuthError "flow_state_not_found" or "flow_state_expired".
    FlowState live(const QString &id);
    // Gives the flow its one auth code (once); throws as live().
    QString issueAuthCode(const QString &id);
    // Checks the verifier and ends the flow; throws AuthError "flow_state_not_found",
    // "flow_state_expired" or "bad_code_verifier".
    ExchangedFlow exchange(const QString &authCode, const QString &verifier);
    void remove(const QString &id);

private:
    bool expired(qint64 createdAtMs) const;

    Database &m_database;
    const Clock &m_clock;
    qint64 m_lifetimeMs;
};

} // namespace DevServer
