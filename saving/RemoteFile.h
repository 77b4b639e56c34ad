#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

// Files that are not on a local disk but in a place the desktop's file layer (GIO, with GVfs)
// reaches: shares (smb://), servers (sftp://, ftp://), phones (mtp://), cameras, the trash.
// File managers drag such files as these URIs. They are read through GIO and copied to a local
// folder, streamed and never held in memory whole, so that they are then saved like any dropped
// file.
namespace RemoteFile {

// Whether url names a file that GIO reads and that is no local file and no web link: its scheme
// is one the default GIO file layer handles other than file, http and https.
bool isRemoteFile(const QUrl &url);

// Copies the file at url into folder under the URL's file name and gives the copy's path. At
// most maxBytes are read: a file that says it is larger is not read at all, one that turns out
// larger while it is read is not kept. Blocks until done: call it off the main thread.
// Throws FileReadError when the file cannot be read or is no regular file, and
// StowyError::Code::tooLarge past maxBytes.
QString copyInto(const QUrl &url, const QString &folder, qint64 maxBytes);

// copyInto() on a worker thread; its errors are thrown here.
QCoro::Task<QString> fetch(QUrl url, QString folder, qint64 maxBytes);

} // namespace RemoteFile
