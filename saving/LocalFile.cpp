/*
 * Opens a dropped local file for upload without reading its contents, throwing FileReadError with
 * a reason a user can read at each failed check. open() rejects URLs that are not local and paths
 * whose percent-decoded bytes are not UTF-8. It then stats the path to refuse folders, pipes,
 * devices and sockets, opens it non-blocking, and checks the type again with fstat on the
 * descriptor that will actually be read. That descriptor goes to a shared QFile, and the stamp
 * comes from the same fstat. Stamp::ofPath builds its stamp through the same stampOf, so the two
 * can be compared with ==.
 */
#include "saving/LocalFile.h"

#include "saving/FileReadError.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why a file of this mode is not saved, or nothing for a regular file.
QString notRegularReason(mode_t mode)
{
    // An empty result means "regular file"; callers test isEmpty(), so every other file type must
    // give non-empty text.
    if (S_ISREG(mode))
        return QString();
    if (S_ISDIR(mode))
        return QCoreApplication::translate("FileReadError", "it is a folder, not a file");
    if (S_ISFIFO(mode))
        return QCoreApplication::translate("FileReadError", "it is a named pipe, not a file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QCoreApplication::translate("FileReadError", "it is a device, not a file");
    if (S_ISSOCK(mode))
        return QCoreApplication::translate("FileReadError", "it is a socket, not a file");
    return QCoreApplication::translate("FileReadError", "it is not a regular file");
}

LocalFile::Stamp stampOf(const struct stat &info)
{
    // Seconds and nanoseconds are folded into one count, e.g. st_size 2048 with mtime 1 s + 500 ns
    // gives {2048, 1'000'000'500}.
    return {qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

bool isUtf8(const QByteArray &bytes)
{
    // Stateless, so a sequence cut off at the end of the bytes counts as an error rather than
    // being held for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works when its result is converted.
    const QString decoded = decoder.decode(bytes);
    Q_UNUSED(decoded);
    return !decoder.hasError();
}

} // namespace

LocalFile LocalFile::open(const QUrl &url)
{
    // A URL ending in a slash has no file name, so messages then show the whole path instead of an
    // empty name.
    const QString fileName = url.fileName();
    const QString shownName
        = fileName.isEmpty() ? url.toDisplayString(QUrl::PreferLocalFile) : fileName;
    if (!url.isLocalFile())
        throw FileReadError(shownName,
                            QCoreApplication::translate("FileReadError", "it is not a local file"));
    // Names that are not UTF-8 cannot be opened or titled faithfully: the text of the path
    // would name another file.
    if (!isUtf8(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1())))
        throw FileReadError(
            shownName,
            QCoreApplication::translate("FileReadError", "its name is not valid UTF-8 text"));

    // QFile::encodeName gives the bytes that stat and open expect for this path.
    const QByteArray path = QFile::encodeName(url.toLocalFile());
    struct stat info
    {
    };
    // stat follows symbolic links, so a link to a regular file passes and a link to a folder is
    // refused.
    if (::stat(path.constData(), &info) != 0)
        throw FileReadError::fromErrno(shownName, errno);
    // Refusing here means a pipe or device already in place is never opened at all.
    if (const QString reason = notRegularReason(info.st_mode); !reason.isEmpty())
        throw FileReadError(shownName, reason);

    // Non-blocking, so that a pipe put in the file's place since the check cannot hold the open.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw FileReadError::fromErrno(shownName, errno);
    // The path may have changed since stat, so the type is checked again on the descriptor itself;
    // errno is saved before close can overwrite it.
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        throw FileReadError::fromErrno(shownName, error);
    }
    // Until QFile owns the descriptor, every failure path closes it by hand.
    if (const QString reason = notRegularReason(info.st_mode); !reason.isEmpty()) {
        ::close(fd);
        throw FileReadError(shownName, reason);
    }

    auto file = std::make_shared<QFile>();
    // With AutoCloseHandle the QFile closes the descriptor once open succeeds; on failure it stays
    // ours and is closed below.
    if (!file->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw FileReadError(shownName, file->errorString());
    }
    // info now holds the fstat result, so the stamp matches the bytes that will be sent.
    return LocalFile{fileName, UploadSource::fromOpenFile(std::move(file)), stampOf(info)};
}

std::optional<LocalFile::Stamp> LocalFile::Stamp::ofPath(const QString &path)
{
    struct stat info
    {
    };
    // Any stat failure, missing file included, gives nullopt rather than a zero stamp.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return stampOf(info);
}
