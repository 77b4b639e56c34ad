#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QSocketNotifier;

// Reads everything another program writes into a pipe, up to the moment it closes its end,
// without ever waiting for it: the event loop says when there is more to read, so the app keeps
// answering meanwhile. A writer that takes longer than the time given, one that writes more than
// the most bytes given, or a failed read, ends the reading with nothing; more than the most is
// never held, for the reading stops there.
class PipeReader : public QObject
{
    Q_OBJECT

public:
    // Takes over fd, the reading end, and closes it once done; reading starts at once.
    PipeReader(int fd, int timeoutMs, qint64 maxBytes, QObject *parent = nullptr);
    ~PipeReader() override;

    bool isFinished() const { return m_fd < 0; }

Q_SIGNALS:
    // Emitted once: all that was written, or nothing when the reading failed or ran out of time.
    void finished(const QByteArray &data);

private:
    void readAvailable();
    void finish(bool complete);

    int m_fd;
    const qint64 m_maxBytes;
    QSocketNotifier *m_notifier;
    QTimer m_deadline;
    QByteArray m_data;
};
