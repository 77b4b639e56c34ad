#pragma once

#include "backend/AuthSession.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class AuthClient;
class BackendClient;
class QNetworkAccessManager;
class SecureStorage;
class WebAuthSession;

// The app's account manager: owns the backend client, keeps the signed-in session, runs every
// sign-in flow and turns failures into the short messages the sign-in window shows.
//
// Every write of an observable field publishes its notification, also when the value is
// unchanged. Operations that wait return tasks; none reports failure to its caller: failures
// end in lastError.
class AuthManager : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AuthManager is owned by the application")
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY sessionChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY sessionChanged)
    Q_PROPERTY(bool googleEnabled READ googleEnabled NOTIFY providersChanged)
    Q_PROPERTY(bool appleEnabled READ appleEnabled NOTIFY providersChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(bool otpEmailSent READ otpEmailSent WRITE setOtpEmailSent NOTIFY otpEmailSentChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)

public:
    struct Providers
    {
        bool email = true;
        bool google = false;
        bool apple = false;

        friend bool operator==(const Providers &, const Providers &) = default;
    };

    // What the manager is built from; fromConfiguration() gives the app's own values.
    struct Settings
    {
        QUrl apiBaseURL;
        QString publishableKey;
        QUrl callbackURL;
        // How long a request may go without anything moving before it fails. Tests shorten it.
        std::chrono::milliseconds transferTimeout = std::chrono::seconds(60);

        static Settings fromConfiguration();
    };

    // network carries all backend traffic and must outlive the manager. storage and webAuth
    // default to the desktop's secret service and browser; tests hand in their own.
    AuthManager(QNetworkAccessManager *network, Settings settings, QObject *parent = nullptr);
    AuthManager(QNetworkAccessManager *network, Settings settings,
                std::unique_ptr<SecureStorage> storage, std::unique_ptr<WebAuthSession> webAuth,
                QObject *parent = nullptr);
    ~AuthManager() override;

    BackendClient *supabase() const { return m_supabase.get(); }
    AuthClient *authClient() const { return m_auth.get(); }
    WebAuthSession *webAuth() const { return m_webAuth.get(); }

    std::optional<AuthSession> session() const { return m_session; }
    bool isSignedIn() const { return m_session.has_value(); }
    QString userEmail() const;
    Providers providers() const { return m_providers; }
    bool googleEnabled() const { return m_providers.google; }
    bool appleEnabled() const { return m_providers.apple; }
    bool isWorking() const { return m_isWorking; }
    bool otpEmailSent() const { return m_otpEmailSent; }
    std::optional<QString> lastError() const { return m_lastError; }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }

    void setOtpEmailSent(bool sent);
    void setLastError(std::optional<QString> error);

    // Completes when both start-up tasks (session restore, providers) have finished.
    QCoro::Task<> startupFinished();
    // Whether the session stored by an earlier run has been read (refreshed when due), or found
    // missing: until then, a user who is signed in may not look so yet.
    bool isSessionRestored() const { return m_sessionRestored; }

    // The stored session, refreshed when due. Only the auth service's word that the session has
    // ended signs the user out; when the refresh cannot be made now (no network, the service
    // failing), the stored session stays and the reload is tried again: with a growing wait, and
    // at once when the network comes back.
    QCoro::Task<> reloadSession();
    // The first wait before another reload; it doubles each time, up to five minutes. Tests
    // make it shorter.
    void setSessionRetryDelay(std::chrono::milliseconds first) { m_firstRetryDelay = first; }
    QCoro::Task<> loadProviders();
    QCoro::Task<> sendSignInLink(QString email);
    QCoro::Task<> verify(QString email, QString input);
    QCoro::Task<> signInWithGoogle();
    QCoro::Task<> signInWithApple();
    QCoro::Task<> handleCallback(QUrl url);
    QCoro::Task<> logOut();

    // The text shown for a failure.
    static QString errorMessage(const std::exception_ptr &failure);

    // The sign-in view's actions: each starts its operation in the background.
    Q_INVOKABLE void submitEmail(const QString &email);
    Q_INVOKABLE void submitCode(const QString &email, const QString &input);
    Q_INVOKABLE void continueWithGoogle();
    Q_INVOKABLE void continueWithApple();
    Q_INVOKABLE void signOut();
    // "Use a different email": back to the first state, without an error.
    Q_INVOKABLE void useDifferentEmail();

Q_SIGNALS:
    void sessionChanged();
    void providersChanged();
    void isWorkingChanged();
    void otpEmailSentChanged();
    void lastErrorChanged();
    // Both start-up tasks have finished.
    void startupTasksDone();
    // The start-up's session restore has finished, whatever it found.
    void sessionRestored();

private:
    void setSession(std::optional<AuthSession> session);
    void retrySessionLater();
    void retrySessionNow();
    void setProviders(Providers providers);
    void setIsWorking(bool working);
    QCoro::Task<> runBusy(std::function<QCoro::Task<>()> work);
    QCoro::Task<> completeFromLink(QUrl url);
    // After a sign-in by link, code or callback: the new session, and the first form again. With
    // expectedEmail (a link's sign-in), a session of another address is ended at once, with an
    // error.
    QCoro::Task<> finishSignIn(std::optional<QString> expectedEmail);
    QCoro::Task<> signInWithProvider(QString provider);

    QPointer<QNetworkAccessManager> m_network;
    const Settings m_settings;
    std::unique_ptr<BackendClient> m_supabase;
    std::unique_ptr<SecureStorage> m_storage;
    std::unique_ptr<AuthClient> m_auth;
    std::unique_ptr<WebAuthSession> m_webAuth;

    std::optional<AuthSession> m_session;
    Providers m_providers;
    bool m_isWorking = false;
    bool m_otpEmailSent = false;
    // The address an e-mailed sign-in link was sent to, while that sign-in waits.
    std::optional<QString> m_pendingEmail;
    std::optional<QString> m_lastError;
    int m_startupTasksRunning = 0;
    bool m_sessionRestored = false;

    QTimer m_sessionRetry;
    std::chrono::milliseconds m_firstRetryDelay = std::chrono::seconds(2);
    int m_sessionRetries = 0;
};
