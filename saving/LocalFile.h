#pragma once

#include "backend/UploadSource.h"

#include <QString>
#include <QUrl>

// A dropped file, opened for upload. Opening never reads the contents and never blocks on what
// is not a regular file: the name is checked first, then the file is opened once (without
// waiting for a writer, so a named pipe cannot hold the app), checked to be a regular file
// after symbolic links are followed, and its size is taken. The contents are read while they
// are sent.
struct LocalFile
{
    QString fileName; // the URL's last path component
    UploadSource contents;

    // Throws FileReadError when url is not a local file URL, its path is not UTF-8, the file
    // cannot be opened, or it is a folder, named pipe, device or socket.
    static LocalFile open(const QUrl &url);
};
