#include "wayland/PipeReader.h"

#include "common/Log.h"

#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

PipeReader::PipeReader(int fd, int timeoutMs, qint64 maxBytes, QObject *parent)
    : QObject(parent)
    , m_fd(fd)
    , m_maxBytes(maxBytes)
    , m_notifier(new QSocketNotifier(fd, QSocketNotifier::Read, this))
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    connect(m_notifier, &QSocketNotifier::activated, this, &PipeReader::readAvailable);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { finish(false); });
    m_deadline.start(timeoutMs);
}

PipeReader::~PipeReader()
{
    if (m_fd >= 0) {
        delete m_notifier;
        close(m_fd);
    }
}

void PipeReader::readAvailable()
{
    char chunk[65536];
    for (;;) {
        const ssize_t count = ::read(m_fd, chunk, sizeof chunk);
        if (count > 0) {
            if (count > m_maxBytes - m_data.size()) {
                stowyLog(
                    QStringLiteral("refused dropped data larger than %1 bytes").arg(m_maxBytes));
                finish(false);
                return;
            }
            m_data.append(chunk, count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // Nothing more for now: the notifier says when the writer has written again.
        if (count < 0 && errno == EAGAIN)
            return;
        finish(count == 0);
        return;
    }
}

void PipeReader::finish(bool complete)
{
    if (m_fd < 0)
        return;
    m_deadline.stop();
    // The notifier must go before the descriptor it watches is closed.
    delete m_notifier;
    m_notifier = nullptr;
    close(m_fd);
    m_fd = -1;
    // A copy of its own: whoever hears of the end may delete the reader.
    const QByteArray data = complete ? std::exchange(m_data, {}) : QByteArray();
    m_data.clear();
    Q_EMIT finished(data);
}
