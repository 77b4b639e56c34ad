#include "backend/SecureStorage.h"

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
        if (error == QKeychain::NoError) {
            std::optional<QByteArray> read;
            if (step == Step::Read)
                read = static_cast<QKeychain::ReadPasswordJob *>(job.get())->binaryData();
            co_return Answer{true, read, {}};
        }
        // "No such entry" is an answer: nothing to read, nothing left to remove.
        if (error == QKeychain::EntryNotFound)
            co_return Answer{true, std::nullopt, {}};
        if (!retry || attempt >= int(std::size(retryDelays))
            || !QDBusConnection::sessionBus().isConnected())
            co_return Answer{false, std::nullopt, job->errorString()};
        if (!co_await wait(retryDelays[attempt]) || !self)
            co_return Answer{false, std::nullopt, job->errorString()};
    }
}

// The secret service failed even when asked again (no session bus, no service, a locked keyring
// the user would not open, ...): this run goes on from memory.
void SecureStorage::switchToMemory(const QString &reason)
{
    if (m_inMemoryOnly)
        return;
    m_inMemoryOnly = true;
    stowyLog(QStringLiteral("secure storage is unavailable (%1); the session is kept in memory "
                            "until it answers again")
                 .arg(reason));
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
        switchToMemory(answer.error);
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
    switchToMemory(answer.error);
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
    const Answer answer = co_await ask(Step::Remove, key, {}, !m_inMemoryOnly);
    if (!self)
        co_return false;
    if (answer.answered) {
        m_pendingRemovals.remove(key);
        co_return true;
    }
    switchToMemory(answer.error);
    m_pendingRemovals.insert(key);
    if (!std::exchange(m_removalFailureLogged, true))
        stowyLog(QStringLiteral("secure storage could not remove an entry; it is removed once "
                                "the secret service answers again"));
    co_return false;
}
