#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace DevServer {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request as the connection read it. Header names keep their spelling; lookups ignore case.
struct HttpRequest
{
    QByteArray method;
    QByteArray target; // the raw request target
    QString path; // percent-decoded path
    QList<QPair<QString, QString>> queryItems; // decoded, in their order
    HeaderList headers;
    QByteArray body;
    bool bodyTooLarge = false; // the body was refused by its size and not read

    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    // The first value of a query item, or a null string.
    QString queryValue(QStringView name) const;
    bool hasQueryItem(QStringView name) const;
};

struct HttpResponse
{
    int status = 200;
    HeaderList headers;
    QByteArray body;

    // Sets a header, replacing any of the same name.
    void setHeader(const QByteArray &name, const QByteArray &value);
    QByteArray header(QByteArrayView name) const;

    static HttpResponse json(int status, const QJsonDocument &document);
    static HttpResponse json(int status, const QJsonObject &object);
    static HttpResponse json(int status, const QJsonArray &array);
    static HttpResponse text(int status, const QByteArray &body,
                             const QByteArray &contentType = "text/plain; charset=utf-8");
    static HttpResponse empty(int status);
    // 303 See Other: the browser follows it with a GET.
    static HttpResponse redirect(const QUrl &location);
};

// The standard reason phrase of a status code.
QByteArray reasonPhrase(int status);

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT").
QByteArray httpDate(const QDateTime &time);

} // namespace DevServer
