#pragma once

#include "backend/HeaderFields.h"
#include "backend/UploadSource.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <optional>

class QObject;
class UploadBodyDevice;
class UploadControl;

// One item of a URL query; an item without a value is written as its bare name.
struct QueryItem
{
    QString name;
    std::optional<QString> value;

    friend bool operator==(const QueryItem &, const QueryItem &) = default;
};

// The body of a request: none, bytes in memory, or a streamed body made of a prefix, the bytes
// of an upload source and a suffix.
class RequestBody
{
public:
    RequestBody() = default;
    static RequestBody fromBytes(QByteArray bytes);
    static RequestBody streamed(QByteArray prefix, UploadSource source, QByteArray suffix);

    bool isPresent() const { return m_present; }
    bool isStreamed() const { return m_source.has_value(); }
    qint64 size() const;
    // The body of a request that is not streamed.
    const QByteArray &bytes() const { return m_bytes; }
    // A new sequential device that yields the body once from its start, owned by parent.
    UploadBodyDevice *openDevice(QObject *parent) const;

private:
    bool m_present = false;
    QByteArray m_bytes; // the whole body, or the prefix of a streamed one
    std::optional<UploadSource> m_source;
    QByteArray m_suffix;
};

// A request to one of the backend's services, before the client's common steps (service URL,
// default headers, access token, "Content-Type" rule, time-out) are applied.
struct BackendRequest
{
    QByteArray method = "GET";
    // Appended to the service URL as a path component ("projects", "rpc/save_item").
    QString path;
    // When valid, the request goes to this address as it is instead (a resumable upload's own).
    QUrl url;
    // Sent in this order.
    QList<QueryItem> query;
    // The service's and the request's own headers; they win over the default ones.
    HeaderFields headers;
    RequestBody body;
    // Streamed bodies: the upload they belong to, told of progressOffset + the bytes sent so far
    // out of progressTotal, and whose cancel() aborts the request.
    QPointer<UploadControl> control;
    qint64 progressOffset = 0;
    qint64 progressTotal = 0;
};
