#pragma once

#include "backend/AccessTokenSource.h"
#include "backend/AuthSession.h"
#include "backend/BackendErrors.h"
#include "backend/BackendRequest.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

class BackendClient;
class SecureStorage;

// A failure of the auth service or of a sign-in callback. description() is the text the
// sign-in window shows; it never holds a token, code or verifier.
class AuthError : public BackendError
{
public:
    enum class Kind {
        Server, // an error reply; description is the server's message
        WeakPassword, // an error reply naming a weak password
        SessionMissing, // "Auth session missing."
        NotPkceCallback, // "Not a valid PKCE flow URL: " + the URL
        CallbackError, // the callback carried error parameters
        NoCode, // "No code detected."
        BadURL, // the authorize URL could not be formed
        StorageUnavailable, // the stored session could not be read
    };

    AuthError(Kind kind, QString description, QString errorCode = QString(), int status = 0,
              QStringList weakPasswordReasons = {});

    // "Auth session missing.": no stored session, or the server ended it.
    static AuthError sessionMissing(QString errorCode = QString(), int status = 0);
    // The secure storage did not answer when the stored session was read.
    static AuthError storageUnavailable();

    Kind kind() const { return m_kind; }
    // The reply's error code ("unexpected_failure" for an undecodable error reply).
    QString errorCode() const { return m_errorCode; }
    // The reply's status, 0 when the failure did not come from a reply.
    int status() const { return m_status; }
    QStringList weakPasswordReasons() const { return m_weakPasswordReasons; }

private:
    Kind m_kind;
    QString m_errorCode;
    int m_status;
    QStringList m_weakPasswordReasons;
};

// The auth component of the backend client: it obtains the signed-in session (e-mailed link or
// code, provider sign-in, each completed by a code exchange), keeps it in secure storage,
// refreshes its tokens and ends it. Database and storage requests ask it for the access token.
//
// Failures are thrown: AuthError, TransportError (no reply), DecodingError (a success reply
// that is not the expected record). Operations may run concurrently from main-thread tasks;
// refreshes are collapsed into one request.
class AuthClient : public QObject, public AccessTokenSource
{
    Q_OBJECT

public:
    enum class Event { SignedIn, TokenRefreshed, SignedOut };

    // Installs itself as the backend client's access-token source. backend and storage must
    // outlive it.
    AuthClient(BackendClient *backend, SecureStorage *storage, QObject *parent = nullptr);
    ~AuthClient() override;

    // Where the session and the code verifier are kept in the secure storage.
    static QString sessionStorageKey();
    static QString codeVerifierStorageKey();

    // Seconds since 1970-01-01 UTC; the wall clock unless a test sets another.
    void setClock(std::function<double()> now);

    QCoro::Task<> requestEmailLink(QString email, std::optional<QUrl> redirectTo, bool createUser);
    QCoro::Task<> verifyEmailCode(QString email, QString code, QString type,
                                  std::optional<QUrl> redirectTo);
    QCoro::Task<> verifyTokenHash(QString tokenHash, QString type);
    QCoro::Task<> completeFromCallback(QUrl url);
    QCoro::Task<> exchangeAuthCode(QString code);
    // Builds the provider sign-in URL; storing its fresh verifier is why it waits.
    QCoro::Task<QUrl> authorizeURL(QString provider, std::optional<QString> scopes,
                                   std::optional<QUrl> redirectTo, QList<QueryItem> queryParams);
    // Scopes "global" and "local" remove the stored session before the server is asked; a
    // reply of 401, 403 or 404 counts as success. A stored session that cannot be read fails it
    // (StorageUnavailable): nothing can be removed or revoked then.
    QCoro::Task<> endSession(QString scope);
    // The stored session, refreshed first when it expires within 30 seconds. Without one it
    // fails with "Auth session missing."; a store that cannot be read fails with
    // StorageUnavailable, and nothing is deleted for it.
    QCoro::Task<AuthSession> currentSession();
    // The stored session as it is, not refreshed; nothing when none is stored. A store that
    // cannot be read fails with StorageUnavailable.
    QCoro::Task<std::optional<AuthSession>> storedSession();
    // The access token of currentSession(), or nothing when no session is stored. Its other
    // failures (a refresh without a reply, a store that does not answer) are thrown: a request
    // must not go out without the user's token while the user is signed in.
    QCoro::Task<std::optional<QString>> currentAccessToken() override;
    // Callers while a refresh is in flight share its outcome. A refresh that ends after the
    // stored session was removed or replaced stores nothing: its callers get the session stored
    // by then, or "Auth session missing.".
    QCoro::Task<AuthSession> refreshTokens(QString refreshToken);

    // The refresh ticker: checks at once and then every 30 seconds while running.
    void startAutoRefresh();
    void stopAutoRefresh();
    bool isAutoRefreshing() const;
    // Time between two checks of the ticker: 30 seconds; tests make it shorter.
    void setAutoRefreshInterval(std::chrono::milliseconds interval);
    // Runs the ticker exactly while the application is active (QGuiApplication's state, applied
    // at once and then on every change). Does nothing without a QGuiApplication.
    void followApplicationState();

Q_SIGNALS:
    void authStateChanged(AuthClient::Event event);

private:
    class Private;
    std::unique_ptr<Private> d;
};
