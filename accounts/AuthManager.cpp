#include "accounts/AuthManager.h"

#include "accounts/WebAuthError.h"
#include "accounts/WebAuthSession.h"
#include "app/Configuration.h"
#include "backend/AuthClient.h"
#include "backend/BackendClient.h"
#include "backend/SecureStorage.h"
#include "common/Log.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <algorithm>

namespace {

constexpr int settingsTimeoutMs = 60 * 1000;

// Sign-in callbacks carry a short code or an error text; anything this long is not one, and is
// not passed on to the backend.
constexpr qsizetype maxCallbackLength = 16 * 1024;

// The token types a pasted link may name; anything else verifies as a magic link.
bool isKnownTokenType(const QString &type)
{
    static const QStringList types{QStringLiteral("signup"),       QStringLiteral("invite"),
                                   QStringLiteral("magiclink"),    QStringLiteral("recovery"),
                                   QStringLiteral("email_change"), QStringLiteral("email")};
    return types.contains(type);
}

// The value of the first item named name, when that item has a value.
std::optional<QString> firstValue(const QUrlQuery &query, const QString &name)
{
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == name)
            return value.isEmpty() ? std::nullopt : std::optional(value);
    }
    return std::nullopt;
}

bool isCancellation(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const TransportError &error) {
        return error.failure() == TransportFailure::Cancelled;
    } catch (...) {
        return false;
    }
}

} // namespace

AuthManager::Settings AuthManager::Settings::fromConfiguration()
{
    return {Configuration::apiBaseURL(), Configuration::publishableKey(),
            Configuration::callbackURL()};
}

AuthManager::AuthManager(QNetworkAccessManager *network, Settings settings, QObject *parent)
    : AuthManager(network, std::move(settings), nullptr, nullptr, parent)
{
}

AuthManager::AuthManager(QNetworkAccessManager *network, Settings settings,
                         std::unique_ptr<SecureStorage> storage,
                         std::unique_ptr<WebAuthSession> webAuth, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_settings(std::move(settings))
    , m_supabase(std::make_unique<BackendClient>(
          m_settings.apiBaseURL, m_settings.publishableKey, network,
          BackendClient::Options{.transferTimeout = m_settings.transferTimeout}))
    , m_storage(storage ? std::move(storage) : std::make_unique<SecureStorage>())
    , m_auth(std::make_unique<AuthClient>(m_supabase.get(), m_storage.get()))
    , m_webAuth(webAuth ? std::move(webAuth) : std::make_unique<WebAuthSession>())
{
    m_auth->followApplicationState();

    m_sessionRetry.setSingleShot(true);
    connect(&m_sessionRetry, &QTimer::timeout, this, [this] { reloadSession(); });
    // Where the desktop tells when the network is back, a waiting reload goes at once.
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) {
                    if (reachability == QNetworkInformation::Reachability::Online)
                        retrySessionNow();
                });
    }

    // The two start-up tasks run alongside each other and anything the user does.
    m_startupTasksRunning = 2;
    auto finished = [self = QPointer(this)]() {
        if (self && --self->m_startupTasksRunning == 0)
            Q_EMIT self->startupTasksDone();
    };
    QCoro::connect(reloadSession(), this, [self = QPointer(this), finished] {
        if (self) {
            self->m_sessionRestored = true;
            Q_EMIT self->sessionRestored();
        }
        finished();
    });
    QCoro::connect(loadProviders(), this, finished);
}

AuthManager::~AuthManager() = default;

QString AuthManager::userEmail() const
{
    return m_session ? m_session->user.email.value_or(QString()) : QString();
}

void AuthManager::setSession(std::optional<AuthSession> session)
{
    m_session = std::move(session);
    Q_EMIT sessionChanged();
}

void AuthManager::setProviders(Providers providers)
{
    m_providers = providers;
    Q_EMIT providersChanged();
}

void AuthManager::setIsWorking(bool working)
{
    m_isWorking = working;
    Q_EMIT isWorkingChanged();
}

void AuthManager::setOtpEmailSent(bool sent)
{
    if (!sent)
        m_pendingEmail.reset();
    m_otpEmailSent = sent;
    Q_EMIT otpEmailSentChanged();
}

void AuthManager::setLastError(std::optional<QString> error)
{
    m_lastError = std::move(error);
    Q_EMIT lastErrorChanged();
}

QCoro::Task<> AuthManager::startupFinished()
{
    if (m_startupTasksRunning > 0)
        co_await qCoro(this, &AuthManager::startupTasksDone);
}

QCoro::Task<> AuthManager::reloadSession()
{
    QPointer<AuthManager> self(this);
    std::optional<AuthSession> current;
    bool retry = false;
    try {
        current = co_await m_auth->currentSession();
    } catch (const AuthError &error) {
        // "Auth session missing.": none is stored, or the service ended it (revoked, not found,
        // already used) and the auth component removed it. A keyring that cannot be read leaves
        // the user signed out for now. Any other refusal may pass.
        retry = error.kind() != AuthError::Kind::SessionMissing
            && error.kind() != AuthError::Kind::StorageUnavailable;
    } catch (...) {
        // No reply (the network is not up yet), a reply that is not a session: the stored
        // session is still good.
        retry = true;
    }
    if (!self)
        co_return;
    if (retry) {
        try {
            current = co_await m_auth->storedSession();
        } catch (...) {
        }
        if (!self)
            co_return;
    }
    if (current && retry) {
        retrySessionLater();
    } else {
        m_sessionRetry.stop();
        m_sessionRetries = 0;
    }
    setSession(std::move(current));
}

void AuthManager::retrySessionLater()
{
    if (m_sessionRetry.isActive())
        return;
    constexpr std::chrono::milliseconds longest = std::chrono::minutes(5);
    const int doublings = std::min(m_sessionRetries++, 16);
    m_sessionRetry.start(
        std::min<std::chrono::milliseconds>(m_firstRetryDelay * (1 << doublings), longest));
}

void AuthManager::retrySessionNow()
{
    if (!m_sessionRetry.isActive())
        return;
    m_sessionRetry.stop();
    reloadSession();
}

QCoro::Task<> AuthManager::loadProviders()
{
    QPointer<AuthManager> self(this);
    if (!m_network)
        co_return;
    QUrl url = m_settings.apiBaseURL;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QLatin1String("auth/v1/settings"));

    QNetworkRequest request(url);
    request.setTransferTimeout(settingsTimeoutMs);
    request.setRawHeader("apikey", m_settings.publishableKey.toUtf8());
    QPointer<QNetworkReply> reply = m_network->get(request);
    co_await reply.get();
    if (!reply)
        co_return;
    reply->deleteLater();
    // No HTTP status means no reply at all (a transport failure): keep the defaults. The status
    // itself is not looked at: any JSON object is read.
    if (!self || !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_return;
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    if (!document.isObject())
        co_return;
    const QJsonValue externalValue = document.object().value(QLatin1String("external"));
    const QJsonObject external
        = externalValue.isObject() ? externalValue.toObject() : QJsonObject();
    auto flag = [&external](const char *key, bool fallback) {
        const QJsonValue value = external.value(QLatin1String(key));
        return value.isBool() ? value.toBool() : fallback;
    };
    setProviders({flag("email", true), flag("google", false), flag("apple", false)});
}

// Callers hold the work in a named variable: GCC 12 frees the captures of a closure built inside
// a co_await expression while the coroutines that use them still run.
QCoro::Task<> AuthManager::runBusy(std::function<QCoro::Task<>()> work)
{
    QPointer<AuthManager> self(this);
    setIsWorking(true);
    setLastError(std::nullopt);
    std::exception_ptr failure;
    try {
        co_await work();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure && !isCancellation(failure))
        setLastError(errorMessage(failure));
    setIsWorking(false);
}

QCoro::Task<> AuthManager::sendSignInLink(QString email)
{
    const QString address = email.trimmed();
    if (!address.contains(QLatin1Char('@'))) {
        setLastError(tr("Enter a valid email address."));
        co_return;
    }
    auto work = [this, address]() -> QCoro::Task<> {
        QPointer<AuthManager> self(this);
        co_await m_auth->requestEmailLink(address, m_settings.callbackURL, true);
        if (!self)
            co_return;
        setOtpEmailSent(true);
        m_pendingEmail = address;
    };
    co_await runBusy(work);
}

QCoro::Task<> AuthManager::verify(QString email, QString input)
{
    const QString address = email.trimmed();
    const QString pasted = input.trimmed();
    if (pasted.isEmpty()) {
        setLastError(tr("Paste the sign-in link, or enter the code from your email."));
        co_return;
    }
    auto work = [this, address, pasted]() -> QCoro::Task<> {
        QPointer<AuthManager> self(this);
        const QUrl link(pasted, QUrl::StrictMode);
        // A code is checked by the auth service against the address it goes with; a link
        // signs in whatever account it was made for.
        std::optional<QString> linkedAddress;
        if (pasted.contains(QLatin1String("://")) && link.isValid()) {
            co_await completeFromLink(link);
            linkedAddress = address;
        } else {
            co_await m_auth->verifyEmailCode(address, pasted, QStringLiteral("email"),
                                             std::nullopt);
        }
        if (self)
            co_await finishSignIn(linkedAddress);
    };
    co_await runBusy(work);
}

QCoro::Task<> AuthManager::finishSignIn(std::optional<QString> expectedEmail)
{
    QPointer<AuthManager> self(this);
    // A link signs in whichever account it was made for. Only the account of the address typed
    // is taken; any other is signed out again before the app uses it.
    std::optional<AuthSession> signedIn;
    if (expectedEmail) {
        try {
            signedIn = co_await m_auth->storedSession();
        } catch (...) {
        }
        if (!self)
            co_return;
    }
    const QString email = signedIn ? signedIn->user.email.value_or(QString()) : QString();
    if (signedIn && email.compare(*expectedEmail, Qt::CaseInsensitive) != 0) {
        stowyLog(QStringLiteral("a sign-in link was for another account than the address "
                                "typed; that account was signed out again"));
        std::exception_ptr failure;
        try {
            co_await m_auth->endSession(QStringLiteral("local"));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        co_await reloadSession();
        if (!self)
            co_return;
        if (failure)
            std::rethrow_exception(failure);
        setLastError(tr("That sign-in link is for another email address. Use the one sent to "
                        "%1.")
                         .arg(*expectedEmail));
        co_return;
    }
    co_await reloadSession();
    if (self)
        setOtpEmailSent(false);
}

QCoro::Task<> AuthManager::completeFromLink(QUrl url)
{
    const QUrlQuery query(url);
    std::optional<QString> token = firstValue(query, QStringLiteral("token"));
    if (!token)
        token = firstValue(query, QStringLiteral("token_hash"));
    if (!token) {
        co_await m_auth->completeFromCallback(url);
        co_return;
    }
    const std::optional<QString> named = firstValue(query, QStringLiteral("type"));
    const QString type = named && isKnownTokenType(*named) ? *named : QStringLiteral("magiclink");
    co_await m_auth->verifyTokenHash(*token, type);
}

QCoro::Task<> AuthManager::signInWithGoogle()
{
    auto work = [this]() { return signInWithProvider(QStringLiteral("google")); };
    co_await runBusy(work);
}

QCoro::Task<> AuthManager::signInWithApple()
{
    auto work = [this]() { return signInWithProvider(QStringLiteral("apple")); };
    co_await runBusy(work);
}

QCoro::Task<> AuthManager::signInWithProvider(QString provider)
{
    QPointer<AuthManager> self(this);
    const QUrl url
        = co_await m_auth->authorizeURL(provider, std::nullopt, m_settings.callbackURL, {});
    if (!self)
        co_return;
    QString scheme = m_settings.callbackURL.scheme();
    if (scheme.isEmpty())
        scheme = QStringLiteral("stowy");
    const QUrl callback = co_await m_webAuth->start(url, scheme);
    if (!self)
        co_return;
    co_await m_auth->completeFromCallback(callback);
    if (self)
        co_await reloadSession();
}

QCoro::Task<> AuthManager::handleCallback(QUrl url)
{
    if (url.scheme() != m_settings.callbackURL.scheme()
        || url.toEncoded().size() > maxCallbackLength)
        co_return;
    // Only the e-mailed link of a sign-in that waits for it is taken (a browser sign-in that
    // waits takes its own before it gets here): any other would sign in an account nobody
    // asked for, or put its text into the sign-in window.
    if (!m_pendingEmail) {
        stowyLog(QStringLiteral("a sign-in link arrived while no sign-in waited for one; it was "
                                "ignored"));
        co_return;
    }
    auto work = [this, url, address = *m_pendingEmail]() -> QCoro::Task<> {
        QPointer<AuthManager> self(this);
        co_await m_auth->completeFromCallback(url);
        if (self)
            co_await finishSignIn(address);
    };
    co_await runBusy(work);
}

QCoro::Task<> AuthManager::logOut()
{
    auto work = [this]() -> QCoro::Task<> {
        QPointer<AuthManager> self(this);
        co_await m_auth->endSession(QStringLiteral("global"));
        if (self)
            setSession(std::nullopt);
    };
    co_await runBusy(work);
}

QString AuthManager::errorMessage(const std::exception_ptr &failure)
{
    QString description;
    try {
        std::rethrow_exception(failure);
    } catch (const WebAuthError &error) {
        return error.description();
    } catch (const BackendError &error) {
        description = error.description();
    } catch (const std::exception &error) {
        description = QString::fromUtf8(error.what());
    } catch (...) {
        description = tr("Something went wrong.");
    }
    if (description.contains(QLatin1String("rate limit"), Qt::CaseInsensitive))
        return tr("Too many sign-in emails for now. Wait a few minutes, then request one link.");
    return description;
}

void AuthManager::submitEmail(const QString &email)
{
    sendSignInLink(email);
}

void AuthManager::submitCode(const QString &email, const QString &input)
{
    verify(email, input);
}

void AuthManager::continueWithGoogle()
{
    signInWithGoogle();
}

void AuthManager::continueWithApple()
{
    signInWithApple();
}

void AuthManager::signOut()
{
    logOut();
}

void AuthManager::useDifferentEmail()
{
    setOtpEmailSent(false);
    setLastError(std::nullopt);
}
