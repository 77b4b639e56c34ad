#include "backend/SecureStorage.h"

#include "common/Log.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <qt6keychain/keychain.h>

namespace {

template<typename Job> QCoro::Task<QKeychain::Error> run(Job *job)
{
    job->setAutoDelete(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return job->error();
}

} // namespace

SecureStorage::SecureStorage(QString service, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
{
}

// Any answer but "done" or "no such entry" means the secret service cannot be relied on for this
// run (no session bus, no service, a locked keyring the user would not open, ...).
void SecureStorage::switchToMemory(const QString &reason)
{
    if (m_inMemoryOnly)
        return;
    m_inMemoryOnly = true;
    stowyLog(QStringLiteral("secure storage is unavailable (%1); the session is kept in memory "
                            "for this run only")
                 .arg(reason));
}

QCoro::Task<SecureStorage::ReadResult> SecureStorage::read(const QString &key)
{
    if (!m_inMemoryOnly) {
        QPointer<SecureStorage> self(this);
        std::unique_ptr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(m_service));
        job->setKey(key);
        const QKeychain::Error error = co_await run(job.get());
        if (!self)
            co_return ReadResult{ReadStatus::Failed, {}};
        if (error == QKeychain::NoError)
            co_return ReadResult{ReadStatus::Found, job->binaryData()};
        if (error == QKeychain::EntryNotFound)
            co_return ReadResult{ReadStatus::NotFound, {}};
        // What the store holds is unknown: say so, and never report it as absent.
        switchToMemory(job->errorString());
        co_return ReadResult{ReadStatus::Failed, {}};
    }
    const auto it = m_memory.constFind(key);
    co_return it == m_memory.cend() ? ReadResult{ReadStatus::NotFound, {}}
                                    : ReadResult{ReadStatus::Found, *it};
}

QCoro::Task<bool> SecureStorage::write(const QString &key, const QByteArray &value)
{
    if (!m_inMemoryOnly) {
        QPointer<SecureStorage> self(this);
        std::unique_ptr<QKeychain::WritePasswordJob> job(
            new QKeychain::WritePasswordJob(m_service));
        job->setKey(key);
        job->setBinaryData(value);
        const QKeychain::Error error = co_await run(job.get());
        if (!self)
            co_return false;
        if (error == QKeychain::NoError)
            co_return true;
        switchToMemory(job->errorString());
    }
    m_memory.insert(key, value);
    forgetEarlierRun(key);
    co_return true;
}

QCoro::Task<bool> SecureStorage::remove(const QString &key)
{
    if (!m_inMemoryOnly) {
        QPointer<SecureStorage> self(this);
        std::unique_ptr<QKeychain::DeletePasswordJob> job(
            new QKeychain::DeletePasswordJob(m_service));
        job->setKey(key);
        const QKeychain::Error error = co_await run(job.get());
        if (!self)
            co_return false;
        if (error == QKeychain::NoError || error == QKeychain::EntryNotFound)
            co_return true;
        // The entry may still be in the secret service; the caller learns that it stayed.
        switchToMemory(job->errorString());
        co_return false;
    }
    m_memory.remove(key);
    forgetEarlierRun(key);
    co_return true;
}

// In memory, a key replaced or removed in this run must not come back from the secret service
// at the next start (a session the user signed out of, or another account's). The service may
// answer by now, so it is asked to drop its entry; nothing waits for that, since a service that
// hangs would hold up the sign-in or sign-out for the length of a D-Bus time-out.
void SecureStorage::forgetEarlierRun(const QString &key)
{
    if (!m_inMemoryOnly)
        return;
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setAutoDelete(true);
    job->setKey(key);
    job->start();
}
