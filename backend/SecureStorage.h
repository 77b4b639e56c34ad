#pragma once

#include "backend/RetryPolicy.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

// Secrets of the signed-in user (the session record, the sign-in verifier) in the desktop's
// secret service. A step the service fails is tried again a few times over a few seconds (a
// keyring that answers late at login, a D-Bus time-out). When it still fails, the secrets live
// in memory for the rest of the run, starting from the last values this run read or wrote, and
// one log line says so; every later write tries the secret service again, and once it answers
// the run goes back to it. A keyring that stayed locked (its unlock prompt dismissed, or no
// prompt could be shown) is not asked again, which would show the prompt again: the run stays
// in memory until the keyring has been unlocked some other way. Nothing here ever writes a
// secret to a plain file or a log.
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

    // The waits before the secret service is asked again after a failure; tests pass waits that
    // return at once or that mend the service meanwhile.
    void setRetryWait(RetryWait wait);

    QCoro::Task<ReadResult> read(const QString &key);
    // Whether the value is kept: in the secret service, or in memory once that is unavailable.
    QCoro::Task<bool> write(const QString &key, const QByteArray &value);
    // Whether the entry is gone everywhere; false when the secret service failed to remove it.
    // Such an entry is removed at the next chance: when the secret service answers again.
    QCoro::Task<bool> remove(const QString &key);

    // True while the secret service cannot be relied on: secrets are kept in memory only.
    bool isInMemoryOnly() const { return m_inMemoryOnly; }

private:
    enum class Step { Read, Write, Remove };
    struct Answer
    {
        bool answered = false; // false: the service failed, or this object went away
        std::optional<QByteArray> value; // a read's value; nothing for "no such entry"
        QString error;
        bool refused = false; // the keyring stayed locked

        static Answer refusal();
    };

    // One step with the secret service, tried again after a failure when retry is set.
    QCoro::Task<Answer> ask(Step step, QString key, QByteArray value, bool retry);
    void switchToMemory(const Answer &failure);
    // Whether the keyring that stayed locked still is, for the step with key; once it has been
    // unlocked (by the user, elsewhere) the run may ask it again without showing a prompt.
    QCoro::Task<bool> keyringStaysLocked(Step step, QString key);
    bool isServiceOutOfReach() const;
    // The service took the write of key: back to it with the rest of what memory holds, and
    // what it still holds of keys removed meanwhile goes.
    QCoro::Task<> returnToService(QString written);

    QString m_service;
    RetryWait m_wait = waitOnTimer;
    bool m_inMemoryOnly = false;
    bool m_keyringRefused = false;
    // The last value this run read or wrote of each key whose state it knows; what is kept
    // while the service does not answer.
    QHash<QString, QByteArray> m_memory;
    QSet<QString> m_known;
    // Keys removed in this run that the secret service may still hold.
    QSet<QString> m_pendingRemovals;
    bool m_removalFailureLogged = false;
};
