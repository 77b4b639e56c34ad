#pragma once

#include "backend/UploadSource.h"

#include <QString>
#include <QUrl>
#include <optional>

// A dropped file, opened for upload. Opening never reads the contents and never blocks on what
// is not a regular file: the name is checked first, then the file is opened once (without
// waiting for a writer, so a named pipe cannot hold the app), checked to be a regular file
// after symbolic links are followed, and its size is taken. The contents are read while they
// are sent.
struct LocalFile
{
    // What tells one state of a file's contents from another: its size and modification time.
    struct Stamp
    {
        qint64 size = 0;
        qint64 modifiedNs = 0; // since 1970, in nanoseconds

        friend bool operator==(const Stamp &, const Stamp &) = default;
        // The stamp of the file at path (symbolic links followed); nothing when it cannot be
        // read.
        static std::optional<Stamp> ofPath(const QString &path);
    };

    QString fileName; // the URL's last path component
    UploadSource contents;
    Stamp stamp; // taken from the open file, so it describes the bytes that will be sent

    // Throws FileReadError when url is not a local file URL, its path is not UTF-8, the file
    // cannot be opened, or it is a folder, named pipe, device or socket.
    static LocalFile open(const QUrl &url);
};
