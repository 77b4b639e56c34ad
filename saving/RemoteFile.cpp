/*
 * Copies files that GIO reaches into a local folder. isRemoteFile checks a URL's scheme against
 * the schemes the default GVfs supports. copyInto queries the file's type and size, refuses
 * anything that is not a regular file or is reported too large, and streams the file in fixed
 * chunks into a new local file, which a scope guard removes on any throw. fetch runs copyInto on a
 * thread-pool thread and rethrows its exception in the awaiting coroutine. GIO objects and errors
 * are held in unique_ptrs with custom deleters, so every exit path releases them.
 */
#include "saving/RemoteFile.h"

#include "saving/FileReadError.h"
#include "saving/StowyError.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <exception>
#include <gio/gio.h>
#include <memory>

namespace {

// Deleters that let unique_ptr own GObjects and GErrors across the throws below.
struct GObjectRelease
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
template<typename T> using GObjectPointer = std::unique_ptr<T, GObjectRelease>;

struct GErrorRelease
{
    void operator()(GError *error) const { g_error_free(error); }
};
using GErrorPointer = std::unique_ptr<GError, GErrorRelease>;

// 256 KiB, so memory use is one buffer however large the file is.
constexpr qint64 chunkBytes = 256 * 1024;

// The name the copy gets, which is also the name the item is titled with.
QString fileNameOf(const QUrl &url)
{
    // Empty, "." and ".." become "file", so QDir(folder).filePath(name) always names an entry
    // inside folder rather than folder itself or its parent.
    const QString name = url.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("file");
    return name;
}

// GIO's failure as the reason a user reads, in the words used for local files where one fits.
FileReadError readError(const QString &name, const GError *error)
{
    // Only these GIO codes have local wording; the not-found and permission codes reuse the errno
    // texts.
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_NOT_FOUND:
            return FileReadError::fromErrno(name, ENOENT);
        case G_IO_ERROR_PERMISSION_DENIED:
            return FileReadError::fromErrno(name, EACCES);
        case G_IO_ERROR_IS_DIRECTORY:
            return FileReadError(
                name, QCoreApplication::translate("FileReadError", "it is a folder, not a file"));
        case G_IO_ERROR_NOT_MOUNTED:
            return FileReadError(
                name, QCoreApplication::translate("FileReadError", "its place is not connected"));
        default:
            break;
        }
    }
    // Other domains and codes fall back to GIO's own message.
    return FileReadError(name, QString::fromUtf8(error->message));
}

} // namespace

bool RemoteFile::isRemoteFile(const QUrl &url)
{
    // Local and malformed URLs are never remote.
    if (!url.isValid() || url.isLocalFile())
        return false;
    const QString scheme = url.scheme().toLower();
    // Web links and file URLs are handled elsewhere, even though GIO may list those schemes too.
    if (scheme.isEmpty() || scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || scheme == QLatin1String("file"))
        return false;
    // The scheme is lower-cased before the exact byte comparison with GIO's list.
    const QByteArray wanted = scheme.toUtf8();
    const gchar *const *schemes = g_vfs_get_supported_uri_schemes(g_vfs_get_default());
    // The list is NULL-terminated; a null list means no scheme matches.
    for (; schemes && *schemes; ++schemes) {
        if (wanted == *schemes)
            return true;
    }
    return false;
}

QString RemoteFile::copyInto(const QUrl &url, const QString &folder, qint64 maxBytes)
{
    const QString name = fileNameOf(url);
    // Creating the GFile does not touch the place; errors first show up in the query.
    const GObjectPointer<GFile> file(g_file_new_for_uri(url.toEncoded().constData()));

    GError *failure = nullptr;
    // failure is set only when the call returns null.
    const GObjectPointer<GFileInfo> info(g_file_query_info(
        file.get(), G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_SIZE,
        G_FILE_QUERY_INFO_NONE, nullptr, &failure));
    if (!info)
        throw readError(name, GErrorPointer(failure).get());
    switch (g_file_info_get_file_type(info.get())) {
    case G_FILE_TYPE_REGULAR:
        break;
    case G_FILE_TYPE_DIRECTORY:
    // Mountables such as a share's root are refused with the same wording as folders.
    case G_FILE_TYPE_MOUNTABLE:
        throw FileReadError(
            name, QCoreApplication::translate("FileReadError", "it is a folder, not a file"));
    default:
        throw FileReadError(
            name, QCoreApplication::translate("FileReadError", "it is not a regular file"));
    }
    // A size the place reports is believed for refusing; the bytes read are counted anyway.
    if (g_file_info_has_attribute(info.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE)
        && g_file_info_get_size(info.get()) > maxBytes)
        throw StowyError(StowyError::Code::tooLarge);

    const GObjectPointer<GFileInputStream> input(g_file_read(file.get(), nullptr, &failure));
    if (!input)
        throw readError(name, GErrorPointer(failure).get());

    QFile copy(QDir(folder).filePath(name));
    // NewOnly fails when the name already exists in folder, so an existing file is never
    // overwritten, and the guard below is created only after this open succeeds.
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw FileReadError(name, copy.errorString());
    // What is not complete is not kept.
    auto discard = qScopeGuard([&copy] { copy.remove(); });
    // Uninitialized: every read overwrites exactly the count bytes that are written.
    QByteArray chunk(chunkBytes, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const gssize count = g_input_stream_read(G_INPUT_STREAM(input.get()), chunk.data(),
                                                 gsize(chunk.size()), nullptr, &failure);
        if (count < 0)
            throw readError(name, GErrorPointer(failure).get());
        if (count == 0)
            break;
        total += count;
        // Counted before writing. With maxBytes of 300 KiB and full reads, the first 256 KiB are
        // written, the second read brings the total to 512 KiB, and the throw comes before that
        // chunk is written; the guard then removes the copy.
        if (total > maxBytes)
            throw StowyError(StowyError::Code::tooLarge);
        if (copy.write(chunk.constData(), count) != count)
            throw FileReadError(name, copy.errorString());
    }
    // Every byte has been read by now, so a failure to close is not reported.
    g_input_stream_close(G_INPUT_STREAM(input.get()), nullptr, nullptr);
    // A failed flush throws while the guard is still armed, so the partial copy is removed.
    if (!copy.flush())
        throw FileReadError(name, copy.errorString());
    copy.close();
    // Dismissed only after a successful close, so only a complete copy stays.
    discard.dismiss();
    return copy.fileName();
}

QCoro::Task<QString> RemoteFile::fetch(QUrl url, QString folder, qint64 maxBytes)
{
    struct Outcome
    {
        QString path;
        std::exception_ptr failure;
    };
    // The lambda captures copies of url and folder. Any exception is caught as an exception_ptr,
    // so it reaches the caller with its own type rather than as QFuture's unhandled-exception
    // wrapper.
    QFuture<Outcome> copying = QtConcurrent::run([url, folder, maxBytes] {
        try {
            return Outcome{copyInto(url, folder, maxBytes), nullptr};
        } catch (...) {
            return Outcome{QString(), std::current_exception()};
        }
    });
    // Once the worker finishes, the coroutine resumes and rethrows, so callers catch FileReadError
    // or StowyError as copyInto threw them.
    const Outcome outcome = co_await copying;
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    co_return outcome.path;
}
