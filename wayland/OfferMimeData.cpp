#include "wayland/OfferMimeData.h"

#include "saving/StowyClient.h"
#include "wayland/PipeReader.h"

#include <fcntl.h>
#include <unistd.h>
#include <wayland-client.h>

namespace {

// How long a source may take to write its data: long enough for a large picture, short enough
// that a source that never writes does not hold the drop for long.
constexpr int readTimeoutMs = 5000;

// The most a drop's data may be: nothing larger can be saved, so nothing larger is held.
constexpr qint64 maxDropBytes = StowyClient::uploadLimitBytes;

const QStringList acceptedTypes
    = {QStringLiteral("text/uri-list"), QStringLiteral("text/plain;charset=utf-8"),
       QStringLiteral("text/plain"), QStringLiteral("image/png")};

// What a drop is made of, in the order it is looked for: the first of them that the drag carries
// with any data is the drop's.
const QStringList droppedTypes = {QStringLiteral("text/uri-list"), QStringLiteral("image/png")};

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
    const auto found = m_read.constFind(mimeType);
    return found == m_read.constEnd() ? QVariant() : QVariant(*found);
}

void OfferMimeData::readDrop()
{
    if (m_reader || m_dropRead)
        return;
    for (const QString &type : droppedTypes) {
        if (m_types.contains(type))
            m_toRead.append(type);
    }
    readNext();
}

void OfferMimeData::readNext()
{
    while (!m_toRead.isEmpty()) {
        const QString type = m_toRead.takeFirst();
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
            received(type, {});
            continue;
        }
        wl_data_offer_receive(m_offer, type.toUtf8().constData(), pipeEnds[1]);
        wl_display_flush(m_display);
        // The source has its own copy of the writing end now; with ours closed, its end of the
        // data is the end of the pipe.
        close(pipeEnds[1]);
        m_reader = new PipeReader(pipeEnds[0], readTimeoutMs, maxDropBytes, this);
        connect(m_reader, &PipeReader::finished, this, [this, type](const QByteArray &data) {
            m_reader->deleteLater();
            m_reader = nullptr;
            received(type, data);
            readNext();
        });
        return;
    }
    m_dropRead = true;
    Q_EMIT dropRead();
}

void OfferMimeData::received(const QString &mimeType, const QByteArray &data)
{
    m_read.insert(mimeType, data);
    if (!data.isEmpty())
        m_toRead.clear();
}
