#include "backend/AuthClient.h"

#include "backend/AsyncLock.h"
#include "backend/AuthCallback.h"
#include "backend/AuthRequests.h"
#include "backend/BackendClient.h"
#include "backend/Pkce.h"
#include "backend/SecureStorage.h"
#include "backend/SharedResult.h"
#include "common/Log.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QTimer>
#include <cmath>

using namespace std::chrono_literals;

AuthError::AuthError(Kind kind, QString description, QString errorCode, int status,
                     QStringList weakPasswordReasons)
    : BackendError(std::move(description))
    , m_kind(kind)
    , m_errorCode(std::move(errorCode))
    , m_status(status)
    , m_weakPasswordReasons(std::move(weakPasswordReasons))
{
}

AuthError AuthError::sessionMissing(QString errorCode, int status)
{
    return AuthError(Kind::SessionMissing, QStringLiteral("Auth session missing."),
                     std::move(errorCode), status);
}

AuthError AuthError::storageUnavailable()
{
    return AuthError(Kind::StorageUnavailable,
                     QStringLiteral("Couldn't read your saved session from the keyring. Unlock "
                                    "it, then try again."));
}

namespace {

// A session whose access token expires sooner than this is refreshed before it is handed out.
constexpr double refreshMarginSeconds = 30;
// The ticker refreshes once no more than this many whole periods of its interval are left.
constexpr double tickerPeriodSeconds = 30;
constexpr double tickerRefreshPeriods = 3;

double wallClock()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The operation's client went away while it waited.
void ensureAlive(const QPointer<AuthClient> &self)
{
    if (!self)
        throw TransportError::cancelled();
}

} // namespace

// What the component keeps between its operations. Every change of the stored session (a store
// or a removal) takes a new generation at the moment it is decided; work that started from an
// older generation (a refresh, a reply naming a session-cleanup code) must not write its outcome
// back over a session that has been removed or replaced since. Storage reads and writes take
// turns on one lock, in the order they were asked for, so each read sees every change decided
// before it.
class AuthClient::Private
{
public:
    struct StoredSession
    {
        std::optional<AuthSession> session;
        quint64 generation = 0; // the generation the read reflects
        bool unreadable = false; // the store did not answer: whether one is stored is unknown
    };
    struct StoredVerifier
    {
        std::optional<QString> verifier;
        quint64 generation = 0;
    };

    explicit Private(AuthClient *q)
        : q(q)
    {
    }

    // One turn with the secure storage; only a read has a result.
    enum class StorageStep { Read, Write, Remove };
    QCoro::Task<SecureStorage::ReadResult> useStorage(StorageStep step, QString key,
                                                      QByteArray value = QByteArray());

    QCoro::Task<StoredSession> readSession();
    QCoro::Task<> storeSession(AuthSession session, Event event);
    QCoro::Task<> removeSession();
    // Removes the stored session only while it is still the one of generation.
    QCoro::Task<> removeSessionIfUnchanged(quint64 generation);

    QCoro::Task<StoredVerifier> readVerifier();
    QCoro::Task<> storeVerifier(QString verifier);
    QCoro::Task<> removeVerifierIfUnchanged(quint64 generation);

    // Sends an auth request with the API version; an error reply is thrown as its failure.
    // A reply naming a session-cleanup code removes the stored session if it is still the one
    // of sessionGeneration (the one the request was about).
    QCoro::Task<BackendReply> send(BackendRequest request, quint64 sessionGeneration);

    // A verify request: a session in the reply is stored; a reply with only the user is fine.
    QCoro::Task<> verify(BackendRequest request);
    QCoro::Task<AuthSession> refresh(QString refreshToken, quint64 generation);
    QCoro::Task<AuthSession> refreshOnce(QString refreshToken, quint64 generation);
    QCoro::Task<> autoRefreshCheck();

    AuthClient *const q;
    QPointer<BackendClient> backend;
    QPointer<SecureStorage> storage;
    std::function<double()> now = wallClock;

    AsyncLock storageLock;
    quint64 sessionGeneration = 0;
    quint64 verifierGeneration = 0;
    std::optional<SharedResult<AuthSession>> refreshInFlight;

    QTimer ticker;
    bool checkRunning = false;
    bool refreshFailureLogged = false;
    bool unreadableSessionLogged = false;
    QMetaObject::Connection applicationState;
};

QCoro::Task<SecureStorage::ReadResult>
AuthClient::Private::useStorage(StorageStep step, QString key, QByteArray value)
{
    QPointer<AuthClient> self(q);
    const AsyncLock::Guard turn = co_await storageLock.lock();
    ensureAlive(self);
    QPointer<SecureStorage> store = storage;
    if (!store)
        throw TransportError::cancelled();
    SecureStorage::ReadResult result;
    switch (step) {
    case StorageStep::Read:
        result = co_await store->read(key);
        break;
    case StorageStep::Write:
        co_await store->write(key, value);
        break;
    case StorageStep::Remove:
        co_await store->remove(key);
        break;
    }
    ensureAlive(self);
    co_return result;
}

QCoro::Task<AuthClient::Private::StoredSession> AuthClient::Private::readSession()
{
    QPointer<AuthClient> self(q);
    const quint64 generation = sessionGeneration;
    const SecureStorage::ReadResult read
        = co_await useStorage(StorageStep::Read, sessionStorageKey());
    ensureAlive(self);
    // Whatever a store that did not answer holds stays there untouched for the next read or the
    // next start; callers must not take it for "signed out".
    if (read.status != SecureStorage::ReadStatus::Found)
        co_return StoredSession{std::nullopt, generation,
                                read.status == SecureStorage::ReadStatus::Failed};
    QString unused;
    std::optional<AuthSession> session
        = decodeTokenReply(QJsonDocument::fromJson(read.value).object(), &unused);
    if (!session && !unreadableSessionLogged) {
        unreadableSessionLogged = true;
        stowyLog(QStringLiteral("the stored session cannot be read; it stays until the next "
                                "sign-in replaces it"));
    }
    co_return StoredSession{std::move(session), generation};
}

QCoro::Task<> AuthClient::Private::storeSession(AuthSession session, Event event)
{
    QPointer<AuthClient> self(q);
    ++sessionGeneration;
    co_await useStorage(StorageStep::Write, sessionStorageKey(),
                        QJsonDocument(session.toJson()).toJson(QJsonDocument::Compact));
    ensureAlive(self);
    Q_EMIT q->authStateChanged(event);
}

QCoro::Task<> AuthClient::Private::removeSession()
{
    QPointer<AuthClient> self(q);
    ++sessionGeneration;
    co_await useStorage(StorageStep::Remove, sessionStorageKey());
    ensureAlive(self);
    Q_EMIT q->authStateChanged(Event::SignedOut);
}

QCoro::Task<> AuthClient::Private::removeSessionIfUnchanged(quint64 generation)
{
    if (generation == sessionGeneration)
        co_await removeSession();
}

QCoro::Task<AuthClient::Private::StoredVerifier> AuthClient::Private::readVerifier()
{
    QPointer<AuthClient> self(q);
    const quint64 generation = verifierGeneration;
    const SecureStorage::ReadResult read
        = co_await useStorage(StorageStep::Read, codeVerifierStorageKey());
    ensureAlive(self);
    if (read.status != SecureStorage::ReadStatus::Found)
        co_return StoredVerifier{std::nullopt, generation};
    co_return StoredVerifier{QString::fromUtf8(read.value), generation};
}

QCoro::Task<> AuthClient::Private::storeVerifier(QString verifier)
{
    ++verifierGeneration;
    co_await useStorage(StorageStep::Write, codeVerifierStorageKey(), verifier.toUtf8());
}

QCoro::Task<> AuthClient::Private::removeVerifierIfUnchanged(quint64 generation)
{
    // A newer link request or authorize URL stored its own verifier meanwhile: that one stays.
    if (generation != verifierGeneration)
        co_return;
    ++verifierGeneration;
    co_await useStorage(StorageStep::Remove, codeVerifierStorageKey());
}

QCoro::Task<BackendReply> AuthClient::Private::send(BackendRequest request,
                                                    quint64 requestSessionGeneration)
{
    QPointer<AuthClient> self(q);
    QPointer<BackendClient> client = backend;
    if (!client)
        throw TransportError::cancelled();
    if (!request.headers.contains(AuthRequests::apiVersionHeader))
        request.headers.set(AuthRequests::apiVersionHeader, AuthRequests::apiVersion);
    BackendReply reply = co_await client->sendAuthRequest(std::move(request));
    ensureAlive(self);
    if (reply.isSuccess())
        co_return reply;
    const AuthError error = AuthRequests::errorFromReply(reply);
    if (error.kind() == AuthError::Kind::SessionMissing) {
        co_await removeSessionIfUnchanged(requestSessionGeneration);
        ensureAlive(self);
    }
    throw error;
}

QCoro::Task<> AuthClient::Private::verify(BackendRequest request)
{
    QPointer<AuthClient> self(q);
    const BackendReply reply = co_await send(std::move(request), sessionGeneration);
    ensureAlive(self);
    if (std::optional<AuthSession> session = AuthRequests::decodeVerifyReply(reply.body))
        co_await storeSession(std::move(*session), Event::SignedIn);
}

QCoro::Task<AuthSession> AuthClient::Private::refresh(QString refreshToken, quint64 generation)
{
    // Every caller while a refresh is in flight shares its outcome; no second request goes out.
    if (refreshInFlight) {
        const SharedResult<AuthSession> flight = *refreshInFlight;
        co_return co_await flight;
    }
    QPointer<AuthClient> self(q);
    SharedResult<AuthSession> flight;
    refreshInFlight = flight;
    std::exception_ptr failure;
    std::optional<AuthSession> session;
    try {
        session = co_await refreshOnce(refreshToken, generation);
    } catch (...) {
        failure = std::current_exception();
    }
    // The flight ends before its waiters resume, so that any of them may start the next one.
    if (self)
        refreshInFlight.reset();
    if (failure) {
        flight.setError(failure);
        std::rethrow_exception(failure);
    }
    flight.setValue(*session);
    co_return *session;
}

QCoro::Task<AuthSession> AuthClient::Private::refreshOnce(QString refreshToken, quint64 generation)
{
    QPointer<AuthClient> self(q);
    const BackendReply reply
        = co_await send(AuthRequests::refreshSession(refreshToken), generation);
    ensureAlive(self);
    AuthSession session = AuthRequests::decodeSession(reply.body);
    if (generation != sessionGeneration) {
        // The session this refresh started from was removed (a sign-out) or replaced while the
        // request was out: its outcome is dropped, and callers get what is stored now.
        const StoredSession current = co_await readSession();
        ensureAlive(self);
        if (!current.session)
            throw AuthError::sessionMissing();
        co_return *current.session;
    }
    co_await storeSession(session, Event::TokenRefreshed);
    co_return session;
}

QCoro::Task<> AuthClient::Private::autoRefreshCheck()
{
    // A check still waiting for its refresh makes the next tick redundant.
    if (checkRunning)
        co_return;
    checkRunning = true;
    QPointer<AuthClient> self(q);
    std::optional<QString> failure;
    try {
        const StoredSession stored = co_await readSession();
        ensureAlive(self);
        if (stored.session) {
            const double periodsLeft
                = std::trunc((stored.session->expires_at - now()) / tickerPeriodSeconds);
            if (!(periodsLeft > tickerRefreshPeriods))
                co_await refresh(stored.session->refresh_token, stored.generation);
        }
    } catch (const BackendError &error) {
        failure = error.description();
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!self)
        co_return;
    checkRunning = false;
    // The ticker goes on after a failure; one line tells of a run of them.
    if (failure && !refreshFailureLogged)
        stowyLog(QStringLiteral("failed to refresh the session: ") + *failure);
    refreshFailureLogged = failure.has_value();
}

AuthClient::AuthClient(BackendClient *backend, SecureStorage *storage, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this))
{
    d->backend = backend;
    d->storage = storage;
    d->ticker.setInterval(std::chrono::milliseconds(qint64(tickerPeriodSeconds * 1000)));
    connect(&d->ticker, &QTimer::timeout, this, [this] { d->autoRefreshCheck(); });
    backend->setAccessTokenSource(this);
}

AuthClient::~AuthClient()
{
    if (d->backend)
        d->backend->setAccessTokenSource(nullptr);
}

QString AuthClient::sessionStorageKey()
{
    return QStringLiteral("session");
}

QString AuthClient::codeVerifierStorageKey()
{
    return sessionStorageKey() + QLatin1String("-code-verifier");
}

void AuthClient::setClock(std::function<double()> now)
{
    d->now = now ? std::move(now) : wallClock;
}

QCoro::Task<> AuthClient::requestEmailLink(QString email, std::optional<QUrl> redirectTo,
                                           bool createUser)
{
    QPointer<AuthClient> self(this);
    const PkcePair pkce = PkcePair::generate();
    co_await d->storeVerifier(pkce.verifier);
    ensureAlive(self);
    co_await d->send(AuthRequests::emailLink(email, redirectTo, createUser, pkce),
                     d->sessionGeneration);
}

QCoro::Task<> AuthClient::verifyEmailCode(QString email, QString code, QString type,
                                          std::optional<QUrl> redirectTo)
{
    return d->verify(AuthRequests::verifyEmailCode(email, code, type, redirectTo));
}

QCoro::Task<> AuthClient::verifyTokenHash(QString tokenHash, QString type)
{
    return d->verify(AuthRequests::verifyTokenHash(tokenHash, type));
}

QCoro::Task<> AuthClient::completeFromCallback(QUrl url)
{
    QPointer<AuthClient> self(this);
    const QHash<QString, QString> parameters = AuthCallback::parameters(url);
    bool verifierStored = false;
    if (AuthCallback::dependsOnStoredVerifier(parameters)) {
        const Private::StoredVerifier stored = co_await d->readVerifier();
        ensureAlive(self);
        verifierStored = stored.verifier.has_value();
    }
    const AuthCallback::Route route = AuthCallback::route(parameters, verifierStored);
    switch (route.kind) {
    case AuthCallback::Route::Kind::NotPkceCallback:
        throw AuthError(AuthError::Kind::NotPkceCallback,
                        QStringLiteral("Not a valid PKCE flow URL: ")
                            + AuthCallback::displayText(url));
    case AuthCallback::Route::Kind::Failure:
        throw AuthError(AuthError::Kind::CallbackError, route.description, route.errorCode);
    case AuthCallback::Route::Kind::NoCode:
        throw AuthError(AuthError::Kind::NoCode, QStringLiteral("No code detected."));
    case AuthCallback::Route::Kind::ExchangeCode:
        break;
    }
    co_await exchangeAuthCode(route.code);
}

QCoro::Task<> AuthClient::exchangeAuthCode(QString code)
{
    QPointer<AuthClient> self(this);
    const Private::StoredVerifier stored = co_await d->readVerifier();
    ensureAlive(self);
    const BackendReply reply
        = co_await d->send(AuthRequests::exchangeCode(code, stored.verifier), d->sessionGeneration);
    ensureAlive(self);
    AuthSession session = AuthRequests::decodeSession(reply.body);
    co_await d->removeVerifierIfUnchanged(stored.generation);
    ensureAlive(self);
    co_await d->storeSession(std::move(session), Event::SignedIn);
}

QCoro::Task<QUrl> AuthClient::authorizeURL(QString provider, std::optional<QString> scopes,
                                           std::optional<QUrl> redirectTo,
                                           QList<QueryItem> queryParams)
{
    QPointer<AuthClient> self(this);
    const PkcePair pkce = PkcePair::generate();
    co_await d->storeVerifier(pkce.verifier);
    ensureAlive(self);
    QPointer<BackendClient> client = d->backend;
    if (!client)
        throw TransportError::cancelled();
    BackendRequest authorize;
    authorize.path = QStringLiteral("authorize");
    authorize.query = AuthRequests::authorizeQuery(provider, scopes, redirectTo, pkce, queryParams);
    const QUrl url = client->requestURL(BackendClient::Service::Auth, authorize);
    if (!url.isValid() || url.isRelative())
        throw AuthError(AuthError::Kind::BadURL, QStringLiteral("unsupported URL"));
    co_return url;
}

QCoro::Task<> AuthClient::endSession(QString scope)
{
    QPointer<AuthClient> self(this);
    const Private::StoredSession stored = co_await d->readSession();
    ensureAlive(self);
    if (stored.unreadable)
        throw AuthError::storageUnavailable();
    if (!stored.session)
        co_return;
    // The session is gone here before the server hears of it, whatever the server answers.
    if (scope == QLatin1String("global") || scope == QLatin1String("local")) {
        co_await d->removeSession();
        ensureAlive(self);
    }
    try {
        co_await d->send(AuthRequests::logout(scope, stored.session->access_token),
                         stored.generation);
    } catch (const AuthError &error) {
        // The server no longer knows the session: it has ended all the same.
        static const QList<int> alreadyEnded = {401, 403, 404};
        if (!alreadyEnded.contains(error.status()))
            throw;
    }
}

QCoro::Task<AuthSession> AuthClient::currentSession()
{
    QPointer<AuthClient> self(this);
    const Private::StoredSession stored = co_await d->readSession();
    ensureAlive(self);
    if (stored.unreadable)
        throw AuthError::storageUnavailable();
    if (!stored.session)
        throw AuthError::sessionMissing();
    if (stored.session->expires_at - d->now() < refreshMarginSeconds)
        co_return co_await d->refresh(stored.session->refresh_token, stored.generation);
    co_return *stored.session;
}

QCoro::Task<std::optional<AuthSession>> AuthClient::storedSession()
{
    QPointer<AuthClient> self(this);
    const Private::StoredSession stored = co_await d->readSession();
    ensureAlive(self);
    if (stored.unreadable)
        throw AuthError::storageUnavailable();
    co_return stored.session;
}

QCoro::Task<std::optional<QString>> AuthClient::currentAccessToken()
{
    std::optional<AuthSession> session;
    try {
        session = co_await currentSession();
    } catch (const AuthError &error) {
        if (error.kind() != AuthError::Kind::SessionMissing)
            throw;
    }
    co_return session ? std::optional(session->access_token) : std::nullopt;
}

QCoro::Task<AuthSession> AuthClient::refreshTokens(QString refreshToken)
{
    return d->refresh(std::move(refreshToken), d->sessionGeneration);
}

void AuthClient::startAutoRefresh()
{
    if (d->ticker.isActive())
        return;
    d->ticker.start();
    d->autoRefreshCheck();
}

void AuthClient::stopAutoRefresh()
{
    d->ticker.stop();
}

bool AuthClient::isAutoRefreshing() const
{
    return d->ticker.isActive();
}

void AuthClient::setAutoRefreshInterval(std::chrono::milliseconds interval)
{
    d->ticker.setInterval(interval);
}

void AuthClient::followApplicationState()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application)
        return;
    const auto follow = [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            startAutoRefresh();
        else
            stopAutoRefresh();
    };
    disconnect(d->applicationState);
    d->applicationState
        = connect(application, &QGuiApplication::applicationStateChanged, this, follow);
    follow(QGuiApplication::applicationState());
}
