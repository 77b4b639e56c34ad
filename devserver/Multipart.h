#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

namespace DevServer {

// One part of a multipart/form-data body. data points into the body it was parsed from.
struct MultipartPart
{
    QString name;
    std::optional<QString> filename;
    QByteArray contentType;
    QByteArrayView data;
};

// The boundary parameter of a multipart Content-Type, or an empty text.
QByteArray multipartBoundary(const QByteArray &contentType);

// The parts of body, or nothing when it is not well-formed multipart with that boundary.
std::optional<QList<MultipartPart>> parseMultipart(QByteArrayView body, QByteArrayView boundary);

} // namespace DevServer
