/*
 * Builds the byte framing of a two-part form-data upload, so the caller can send the file's bytes
 * between prefix and suffix without putting the whole body together.
 */
#include "backend/MultipartForm.h"

#include <QRandomGenerator>

QByteArray MultipartForm::contentType() const
{
    return QByteArrayLiteral("multipart/form-data; boundary=") + boundary;
}

QByteArray MultipartForm::newBoundary()
{
    QRandomGenerator *random = QRandomGenerator::global();
    // Each random 32-bit word is written in hex and padded on the left to eight digits, so 0x1a
    // becomes 0000001a and the boundary always has sixteen digits after its prefix.
    return QByteArrayLiteral("stowy.boundary.")
        + QByteArray::number(random->generate(), 16).rightJustified(8, '0')
        + QByteArray::number(random->generate(), 16).rightJustified(8, '0');
}

MultipartForm MultipartForm::forFile(QByteArray boundary, const QString &cacheControl,
                                     const QString &fileName, const QString &fileContentType)
{
    MultipartForm form;
    form.boundary = std::move(boundary);
    const QByteArray crlf = QByteArrayLiteral("\r\n");
    form.prefix = "--" + form.boundary + crlf
        + "Content-Disposition: form-data; name=\"cacheControl\"" + crlf + crlf
        + cacheControl.toUtf8() + crlf + "--" + form.boundary + crlf
        + "Content-Disposition: form-data; name=\"\"; filename=\"" + fileName.toUtf8() + "\"" + crlf
        + "Content-Type: " + fileContentType.toUtf8() + crlf + crlf;
    // The leading CR LF ends the file's bytes before the closing delimiter.
    form.suffix = crlf + "--" + form.boundary + "--" + crlf;
    return form;
}
