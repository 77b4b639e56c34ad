#include "wayland/OfferMimeData.h"

#include <QDeadlineTimer>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

namespace {

// How long a source may take to write its data: long enough for a large picture, short enough
// that a source that never writes leaves the notch answering again.
constexpr int readTimeoutMs = 5000;

const QStringList acceptedTypes
    = {QStringLiteral("text/uri-list"), QStringLiteral("text/plain;charset=utf-8"),
       QStringLiteral("text/plain"), QStringLiteral("image/png")};

// Everything written into fd until the writer closes its end, or nothing when the time runs out.
QByteArray readAll(int fd)
{
    QByteArray data;
    const QDeadlineTimer deadline(readTimeoutMs);
    char chunk[65536];
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        const int ready = poll(&readable, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return {};
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count < 0)
            return {};
        if (count == 0)
            return data;
        data.append(chunk, count);
    }
}

} // namespace

OfferMimeData::OfferMimeData(wl_display *display, wl_data_offer *offer, const QStringList &types)
    : m_display(display)
    , m_offer(offer)
    , m_types(types)
{
}

OfferMimeData::~OfferMimeData() = default;

QString OfferMimeData::acceptedType() const
{
    for (const QString &type : acceptedTypes) {
        if (m_types.contains(type))
            return type;
    }
    return {};
}

bool OfferMimeData::hasFormat(const QString &mimeType) const
{
    return m_types.contains(mimeType);
}

QStringList OfferMimeData::formats() const
{
    return m_types;
}

QVariant OfferMimeData::retrieveData(const QString &mimeType, QMetaType) const
{
    if (!m_types.contains(mimeType))
        return {};
    auto found = m_read.constFind(mimeType);
    if (found == m_read.constEnd())
        found = m_read.insert(mimeType, read(mimeType));
    return *found;
}

QByteArray OfferMimeData::read(const QString &mimeType) const
{
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return {};
    wl_data_offer_receive(m_offer, mimeType.toUtf8().constData(), pipeEnds[1]);
    wl_display_flush(m_display);
    // The source has its own copy of the writing end now; with ours closed, its end of the data
    // is the end of the pipe.
    close(pipeEnds[1]);
    const QByteArray data = readAll(pipeEnds[0]);
    close(pipeEnds[0]);
    return data;
}
