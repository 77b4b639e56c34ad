/*
 * Small helpers for tests: repeatable pseudo-random payloads, fixture paths, a canned sign-in
 * reply, one-line descriptions of dropped items, and a capture of standard error. The capture
 * swaps the process's file descriptor 2 for a temporary file until finish() puts the old
 * descriptor back and reads the file.
 */
#include "support/TestSupport.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace TestSupport {

QByteArray randomBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Seeding with the size is what makes equal sizes give equal bytes.
    QRandomGenerator random{quint32(size)};
    for (qint64 i = 0; i + 4 <= size; i += 4) {
        const quint32 word = random.generate();
        std::memcpy(bytes.data() + i, &word, 4);
    }
    // The tail after the last whole word takes one byte per generated value, e.g. size 10 fills
    // bytes 0 to 7 with two words above and bytes 8 and 9 here.
    for (qint64 i = size - size % 4; i < size; ++i)
        bytes[i] = char(random.generate());
    return bytes;
}

QString dataPath(const QString &name)
{
    return QStringLiteral(STOWY_TEST_DATA_DIR_SUPPORT "/") + name;
}

QJsonObject tokenReply(const QString &userId, const QString &accessToken,
                       const std::optional<QString> &email)
{
    QJsonObject user{{"id", userId}, {"aud", "authenticated"}};
    if (email)
        user.insert("email", *email);
    return QJsonObject{
        {"access_token", accessToken},
        {"token_type", "bearer"},
        {"expires_in", 3600},
        {"expires_at", double(QDateTime::currentSecsSinceEpoch() + 3600)},
        {"refresh_token", "refresh-1"},
        {"user", user},
    };
}

QString describe(const DroppedItem &item)
{
    if (const auto *file = std::get_if<DroppedFile>(&item))
        return QStringLiteral("file ") + file->url.toString();
    if (const auto *link = std::get_if<DroppedWebURL>(&item))
        return QStringLiteral("link ") + link->text;
    // Neither a file nor a link is taken to be an image; std::get throws if it is not one.
    const auto &image = std::get<DroppedImage>(item);
    return QStringLiteral("image %1 %2").arg(image.mimeType, image.filename);
}

QStringList describe(const QList<DroppedItem> &items)
{
    QStringList described;
    for (const DroppedItem &item : items)
        described.append(describe(item));
    return described;
}

// Standard error goes to an unlinked temporary file, so nothing written is lost or blocks.
StderrCapture::StderrCapture()
{
    char name[] = "/tmp/stowy-stderr-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0)
        return;
    ::unlink(name);
    // Flushing first sends output already buffered to the real standard error, not into the
    // capture.
    std::fflush(stderr);
    // If mkstemp failed, m_savedFd stays -1 and finish() returns an empty array.
    m_savedFd = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
    m_captureFd = fd;
}

StderrCapture::~StderrCapture()
{
    finish();
}

QByteArray StderrCapture::finish()
{
    // A second call returns what the first one collected.
    if (m_savedFd < 0)
        return m_captured;
    std::fflush(stderr);
    ::dup2(m_savedFd, STDERR_FILENO);
    ::close(m_savedFd);
    m_savedFd = -1;
    ::lseek(m_captureFd, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(m_captureFd, buffer, sizeof buffer)) > 0)
        m_captured.append(buffer, n);
    ::close(m_captureFd);
    m_captureFd = -1;
    return m_captured;
}

} // namespace TestSupport

char *toString(const std::optional<QString> &text)
{
    // Both branches return a string allocated with new[], which QTest frees after printing.
    return text ? QTest::toString(*text) : qstrdup("none");
}
