#pragma once

#include "devserver/HttpMessage.h"

#include <QJsonObject>
#include <QString>

namespace DevServer {

// An error of the storage API in the hosted service's form: a JSON object with the real status
// as text in "statusCode", sent as HTTP 400 unless another status is given.
struct StorageError
{
    QString statusCode;
    QString error;
    QString message;
    int httpStatus = 400;

    HttpResponse reply() const
    {
        return HttpResponse::json(httpStatus,
                                  QJsonObject{{QStringLiteral("statusCode"), statusCode},
                                              {QStringLiteral("error"), error},
                                              {QStringLiteral("message"), message}});
    }

    static StorageError tooLarge()
    {
        return {QStringLiteral("413"), QStringLiteral("Payload too large"),
                QStringLiteral("The object exceeded the maximum allowed size")};
    }
    static StorageError rowSecurity()
    {
        return {QStringLiteral("403"), QStringLiteral("Unauthorized"),
                QStringLiteral("new row violates row-level security policy")};
    }
    static StorageError notFound()
    {
        return {QStringLiteral("404"), QStringLiteral("not_found"),
                QStringLiteral("Object not found")};
    }
    static StorageError exists()
    {
        return {QStringLiteral("409"), QStringLiteral("Duplicate"),
                QStringLiteral("The resource already exists")};
    }

    // The same error sent with its real status, as the resumable endpoint sends its errors.
    StorageError withRealStatus() const
    {
        StorageError real = *this;
        real.httpStatus = statusCode.toInt();
        return real;
    }
};

} // namespace DevServer
