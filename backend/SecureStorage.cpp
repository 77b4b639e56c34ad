#include "backend/SecureStorage.h"

#include "backend/KeyringLocks.h"
#include "common/Log.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QPointer>
#include <qt6keychain/keychain.h>

using namespace std::chrono_literals;

namespace {

// After a failure the secret service is asked again after each of these waits.
constexpr std::chrono::milliseconds retryDelays[] = {500ms, 1000ms, 2000ms};

std::unique_ptr<QKeychain::Job> makeJob(const QString &service, const QString &key,
                                        const QByteArray &value, bool read, bool write)
{
    std::unique_ptr<QKeychain::Job> job;
    if (read) {
        job = std::make_unique<QKeychain::ReadPasswordJob>(service);
    } else if (write) {
        auto writeJob = std::make_unique<QKeychain::WritePasswordJob>(service);
        writeJob->setBinaryData(value);
        job = std::move(writeJob);
    } else {
        job = std::make_unique<QKeychain::DeletePasswordJob>(service);
    }
    job->setAutoDelete(false);
    job->setKey(key);
    return job;
}

} // namespace

SecureStorage::SecureStorage(QString service, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
{
}

void SecureStorage::setRetryWait(RetryWait wait)
{
    m_wait = wait ? std::move(wait) : waitOnTimer;
}

QCoro::Task<SecureStorage::Answer> SecureStorage::ask(Step step, QString key, QByteArray value,
                                                      bool retry)
{
    QPointer<SecureStorage> self(this);
    const RetryWait wait = m_wait;
    const QString service = m_service;
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<QKeychain::Job> job
            = makeJob(service, key, value, step == Step::Read, step == Step::Write);
        job->start();
        co_await qCoro(job.get(), &QKeychain::Job::finished);
        if (!self)
            co_return Answer{};
        const QKeychain::Error error = job->error();
        if (error == QKeychain::NoError || error == QKeychain::EntryNotFound) {
            // A locked entry whose unlock was dismissed reads as "no such entry", and its removal
            // succeeds without removing it: the keyring refused rather than answered.
            const bool mayHaveMissedALockedEntry
                = step == Step::Remove || (step == Step::Read && error == QKeychain::EntryNotFound);
            if (mayHaveMissedALockedEntry) {
                const KeyringLocks::Access access
                    = co_await KeyringLocks::entryAccess(service, key);
                if (!self)
                    co_return Answer{};
                if (access == KeyringLocks::Access::NeedsUser)
                    co_return Answer::refusal();
            }
            std::optional<QByteArray> read;
            if (step == Step::Read && error == QKeychain::NoError)
                read = static_cast<QKeychain::ReadPasswordJob *>(job.get())->binaryData();
            co_return Answer{true, read, {}, false};
        }
        const QString failure = job->errorString();
        const KeyringLocks::Access access = step == Step::Write
            ? co_await KeyringLocks::storeAccess(service, key)
            : co_await KeyringLocks::entryAccess(service, key);
        if (!self)
            co_return Answer{};
        // Asking a keyring whose unlock was dismissed again shows its prompt again.
        const bool deniedByTheUser
            = error == QKeychain::AccessDenied || error == QKeychain::AccessDeniedByUser;
        if (access == KeyringLocks::Access::NeedsUser
            || (access == KeyringLocks::Access::Unknown && deniedByTheUser))
            co_return Answer::refusal();
        if (!retry || attempt >= int(std::size(retryDelays))
            || !QDBusConnection::sessionBus().isConnected())
            co_return Answer{false, std::nullopt, failure, false};
        if (!co_await wait(retryDelays[attempt]) || !self)
            co_return Answer{false, std::nullopt, failure, false};
    }
}

SecureStorage::Answer SecureStorage::Answer::refusal()
{
    return Answer{false, std::nullopt, QStringLiteral("the keyring stayed locked"), true};
}

// The secret service failed even when asked again (no session bus, no service, a locked keyring
// the user would not open, ...): this run goes on from memory.
void SecureStorage::switchToMemory(const Answer &failure)
{
    m_keyringRefused = m_keyringRefused || failure.refused;
    if (m_inMemoryOnly)
        return;
    m_inMemoryOnly = true;
    stowyLog(failure.refused
                 ? QStringLiteral("secure storage is unavailable (the keyring stayed locked); the "
                                  "session is kept in memory until the keyring is unlocked")
                 : QStringLiteral("secure storage is unavailable (%1); the session is kept in "
                                  "memory until it answers again")
                       .arg(failure.error));
}

QCoro::Task<bool> SecureStorage::keyringStaysLocked(Step step, QString key)
{
    if (!m_keyringRefused)
        co_return false;
    QPointer<SecureStorage> self(this);
    // A removal unlocks nothing: it only needs the key's own entry open, if there is one.
    const KeyringLocks::Access access = step == Step::Remove
        ? co_await KeyringLocks::entryAccess(m_service, key)
        : co_await KeyringLocks::storeAccess(m_service, key);
    if (!self || access != KeyringLocks::Access::Open)
        co_return true;
    if (step != Step::Remove)
        m_keyringRefused = false;
    co_return false;
}

QCoro::Task<> SecureStorage::returnToService(QString written)
{
    QPointer<SecureStorage> self(this);
    m_inMemoryOnly = false;
    const QSet<QString> removals = std::exchange(m_pendingRemovals, {});
    for (const QString &key : removals) {
        const Answer removed = co_await ask(Step::Remove, key, {}, false);
        if (!self)
            co_return;
        if (!removed.answered)
            m_pendingRemovals.insert(key);
    }
    const QHash<QString, QByteArray> kept = m_memory;
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        if (it.key() == written)
            continue;
        co_await ask(Step::Write, it.key(), it.value(), false);
        if (!self)
            co_return;
    }
}

QCoro::Task<SecureStorage::ReadResult> SecureStorage::read(const QString &key)
{
    QPointer<SecureStorage> self(this);
    if (!m_inMemoryOnly) {
        const Answer answer = co_await ask(Step::Read, key, {}, true);
        if (!self)
            co_return ReadResult{ReadStatus::Failed, {}};
        if (answer.answered) {
            m_known.insert(key);
            if (answer.value) {
                m_memory.insert(key, *answer.value);
                co_return ReadResult{ReadStatus::Found, *answer.value};
            }
            m_memory.remove(key);
            co_return ReadResult{ReadStatus::NotFound, {}};
        }
        switchToMemory(answer);
    }
    // What the store holds of a key this run never saw is unknown: never report it absent.
    if (!m_known.contains(key)) {
        m_known.insert(key);
        co_return ReadResult{ReadStatus::Failed, {}};
    }
    const auto it = m_memory.constFind(key);
    co_return it == m_memory.cend() ? ReadResult{ReadStatus::NotFound, {}}
                                    : ReadResult{ReadStatus::Found, *it};
}

// Without a session bus no secret service can ever answer this process, nor hold anything of it.
bool SecureStorage::isServiceOutOfReach() const
{
    return m_inMemoryOnly && !QDBusConnection::sessionBus().isConnected();
}

QCoro::Task<bool> SecureStorage::write(const QString &key, const QByteArray &value)
{
    QPointer<SecureStorage> self(this);
    m_memory.insert(key, value);
    m_known.insert(key);
    if (isServiceOutOfReach())
        co_return true;
    if (co_await keyringStaysLocked(Step::Write, key)) {
        // The keyring may still hold an older value, which must not come back at the next start.
        if (self)
            m_pendingRemovals.insert(key);
        co_return true;
    }
    if (!self)
        co_return false;
    // In memory, the service is tried again once per write; when it answers, the run is back.
    const bool wasInMemory = m_inMemoryOnly;
    const Answer answer = co_await ask(Step::Write, key, value, !wasInMemory);
    if (!self)
        co_return false;
    if (answer.answered) {
        m_pendingRemovals.remove(key);
        if (wasInMemory)
            co_await returnToService(key);
        co_return true;
    }
    switchToMemory(answer);
    // The service may still hold an older value, which must not come back at the next start.
    m_pendingRemovals.insert(key);
    co_return true;
}

QCoro::Task<bool> SecureStorage::remove(const QString &key)
{
    QPointer<SecureStorage> self(this);
    m_memory.remove(key);
    m_known.insert(key);
    if (isServiceOutOfReach())
        co_return true;
    const bool locked = co_await keyringStaysLocked(Step::Remove, key);
    if (!self)
        co_return false;
    if (!locked) {
        const Answer answer = co_await ask(Step::Remove, key, {}, !m_inMemoryOnly);
        if (!self)
            co_return false;
        if (answer.answered) {
            m_pendingRemovals.remove(key);
            co_return true;
        }
        switchToMemory(answer);
    }
    m_pendingRemovals.insert(key);
    if (!std::exchange(m_removalFailureLogged, true))
        stowyLog(QStringLiteral("secure storage could not remove an entry; it is removed once "
                                "the secret service answers again"));
    co_return false;
}
