#pragma once

#include <QByteArray>
#include <QString>

// The multipart form-data framing of an object upload: a "cacheControl" part, then one file
// part whose bytes go between prefix and suffix. Lines end in CR LF.
struct MultipartForm
{
    QByteArray boundary;
    QByteArray prefix; // everything before the file's bytes
    QByteArray suffix; // everything after them

    // "multipart/form-data; boundary=" and the boundary.
    QByteArray contentType() const;

    // A new random boundary: "stowy.boundary." and sixteen lower-case hexadecimal digits.
    static QByteArray newBoundary();
    static MultipartForm forFile(QByteArray boundary, const QString &cacheControl,
                                 const QString &fileName, const QString &fileContentType);
};
