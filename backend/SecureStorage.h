#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

// Secrets of the signed-in user (the session record, the sign-in verifier) in the desktop's
// secret service. When no secret service answers, they live in memory for the rest of the run
// and one log line says so. Nothing here ever writes a secret to a plain file or a log.
class SecureStorage : public QObject
{
    Q_OBJECT

public:
    enum class ReadStatus {
        Found,
        NotFound,
        Failed, // the store did not answer; what it holds is unknown and must be left alone
    };
    struct ReadResult
    {
        ReadStatus status = ReadStatus::NotFound;
        QByteArray value;
    };

    // service names the group of entries in the secret service.
    explicit SecureStorage(QString service = QStringLiteral("stowy"), QObject *parent = nullptr);

    QCoro::Task<ReadResult> read(const QString &key);
    // Whether the value is kept: in the secret service, or in memory once that is unavailable.
    QCoro::Task<bool> write(const QString &key, const QByteArray &value);
    // Whether the entry is gone everywhere; false when the secret service failed to remove it.
    QCoro::Task<bool> remove(const QString &key);

    // True once the secret service failed to answer: from then on this run keeps secrets in
    // memory only. What the secret service holds is only ever removed then: the entries of keys
    // this run writes or removes, so that they cannot come back at the next start.
    bool isInMemoryOnly() const { return m_inMemoryOnly; }

private:
    void switchToMemory(const QString &reason);
    void forgetEarlierRun(const QString &key);

    QString m_service;
    bool m_inMemoryOnly = false;
    QHash<QString, QByteArray> m_memory;
};
