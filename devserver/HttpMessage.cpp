/*
 * Implements the request and response helpers: header lookups ignore case and return the first
 * match, query lookups compare names exactly, and the response factories set a status, a body and
 * a Content-Type. reasonPhrase gives the status-line text and httpDate formats a time in HTTP date
 * form.
 */
#include "devserver/HttpMessage.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QTimeZone>

namespace DevServer {

namespace {

QByteArray findHeader(const HeaderList &headers, QByteArrayView name)
{
    // The first match wins; a missing header and one with an empty value both give an empty array,
    // which is why hasHeader exists.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

} // namespace

QByteArray HttpRequest::header(QByteArrayView name) const
{
    return findHeader(headers, name);
}

bool HttpRequest::hasHeader(QByteArrayView name) const
{
    return std::any_of(headers.cbegin(), headers.cend(), [name](const auto &entry) {
        return entry.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

QString HttpRequest::queryValue(QStringView name) const
{
    for (const auto &[key, value] : queryItems) {
        // A matching item with a null value comes back as an empty non-null string, so
        // hasQueryItem still counts it; only a missing name gives a null string.
        if (key == name)
            return value.isNull() ? QStringLiteral("") : value;
    }
    return {};
}

bool HttpRequest::hasQueryItem(QStringView name) const
{
    return !queryValue(name).isNull();
}

void HttpResponse::setHeader(const QByteArray &name, const QByteArray &value)
{
    // Removing first keeps one entry per name, whatever case the old one was spelled in; the new
    // one goes last.
    headers.removeIf(
        [&name](const auto &entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

QByteArray HttpResponse::header(QByteArrayView name) const
{
    return findHeader(headers, name);
}

HttpResponse HttpResponse::json(int status, const QJsonDocument &document)
{
    // Compact JSON carries no white space.
    return text(status, document.toJson(QJsonDocument::Compact), "application/json; charset=utf-8");
}

HttpResponse HttpResponse::json(int status, const QJsonObject &object)
{
    return json(status, QJsonDocument(object));
}

HttpResponse HttpResponse::json(int status, const QJsonArray &array)
{
    return json(status, QJsonDocument(array));
}

HttpResponse HttpResponse::text(int status, const QByteArray &body, const QByteArray &contentType)
{
    HttpResponse response;
    response.status = status;
    response.body = body;
    // Through setHeader, so a later call with another type replaces this one.
    response.setHeader("Content-Type", contentType);
    return response;
}

HttpResponse HttpResponse::empty(int status)
{
    // No body and no Content-Type; the connection still adds "Content-Length: 0".
    HttpResponse response;
    response.status = status;
    return response;
}

HttpResponse HttpResponse::redirect(const QUrl &location)
{
    HttpResponse response;
    response.status = 303;
    response.setHeader("Location", location.toEncoded());
    return response;
}

QByteArray reasonPhrase(int status)
{
    // Unknown codes get the generic "Status", so the status line always carries a phrase.
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 303:
        return "See Other";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 421:
        return "Misdirected Request";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status";
    }
}

QByteArray httpDate(const QDateTime &time)
{
    // The C locale keeps the English day and month names whatever the system locale; converting to
    // UTC makes the " GMT" suffix true.
    return QLocale::c()
        .toString(time.toTimeZone(QTimeZone::utc()), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"))
        .append(QLatin1String(" GMT"))
        .toLatin1();
}

} // namespace DevServer
