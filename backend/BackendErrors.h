#pragma once

#include "backend/BackendReply.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QString>
#include <exception>
#include <optional>

// Base of every error the backend client throws. description() is the text a user may see;
// it never holds a token or key.
class BackendError : public std::exception
{
public:
    explicit BackendError(QString description);

    QString description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

    // The HTTP status of the reply the error was made from; 0 when it came from none.
    int httpStatus() const { return m_httpStatus; }
    void setHttpStatus(int status) { m_httpStatus = status; }

private:
    QString m_description;
    QByteArray m_what;
    int m_httpStatus = 0;
};

// A database reply outside 200-299 whose body is the database's error object.
class DatabaseError : public BackendError
{
public:
    DatabaseError(QString message, std::optional<QString> code, std::optional<QString> detail,
                  std::optional<QString> hint);

    // The error in body, or nothing when body is not a database error object.
    static std::optional<DatabaseError> fromBody(const QByteArray &body);

    QString message() const { return description(); }
    std::optional<QString> code() const { return m_code; }
    std::optional<QString> detail() const { return m_detail; }
    std::optional<QString> hint() const { return m_hint; }

private:
    std::optional<QString> m_code;
    std::optional<QString> m_detail;
    std::optional<QString> m_hint;
};

// A storage reply outside 200-299 whose body is the storage service's error object.
class StorageRequestError : public BackendError
{
public:
    StorageRequestError(QString message, std::optional<QString> statusCode,
                        std::optional<QString> error);

    // The error in body, or nothing when body is not a storage error object.
    static std::optional<StorageRequestError> fromBody(const QByteArray &body);

    QString message() const { return description(); }
    std::optional<QString> statusCode() const { return m_statusCode; }
    std::optional<QString> error() const { return m_error; }

private:
    std::optional<QString> m_statusCode;
    std::optional<QString> m_error;
};

// Any other reply outside 200-299: "Status Code: 502 Body: <body text>". The body appears in
// the description only when it is valid UTF-8, and at most its first
// maxDescribedBodyBytes bytes, so that a huge error page stays a readable error (and log line).
class ReplyStatusError : public BackendError
{
public:
    static constexpr qsizetype maxDescribedBodyBytes = 4096;

    explicit ReplyStatusError(BackendReply reply);

    int status() const { return m_reply.status; }
    QByteArray body() const { return m_reply.body; }
    const BackendReply &reply() const { return m_reply; }

private:
    BackendReply m_reply;
};

// Why a request got no reply at all. The kinds follow the URL-loading errors that the auth
// retry policy tells apart; everything else is Other.
enum class TransportFailure {
    Cancelled, // the request was given up by the app (never retried)
    TimedOut, // nothing moved for the transfer time-out
    CannotFindHost,
    CannotConnectToHost,
    NetworkConnectionLost, // the connection closed before the reply was complete
    NotConnectedToInternet,
    SecureConnectionFailed,
    BadServerResponse,
    Other,
};

// A request that got no (complete) reply. The description is the network stack's own text.
class TransportError : public BackendError
{
public:
    TransportError(TransportFailure failure, QString description,
                   QNetworkReply::NetworkError networkError = QNetworkReply::UnknownNetworkError);

    static TransportError cancelled();
    static TransportError timedOut();
    static TransportError connectionLost();
    // The failure of a reply that finished with a network-level error.
    static TransportFailure failureOf(QNetworkReply::NetworkError networkError);

    TransportFailure failure() const { return m_failure; }
    QNetworkReply::NetworkError networkError() const { return m_networkError; }

private:
    TransportFailure m_failure;
    QNetworkReply::NetworkError m_networkError;
};

// A reply body that is not what the operation expects: not JSON, the wrong JSON type, a
// required field missing or of another type.
class DecodingError : public BackendError
{
public:
    enum class Reason { Malformed, Missing };
    explicit DecodingError(Reason reason);
};

// The bytes of an upload could not be read to the end: the file shrank or a read failed while
// it was being sent. Nothing of the broken body is accepted by the server.
class UploadSourceError : public BackendError
{
public:
    using BackendError::BackendError;
};
