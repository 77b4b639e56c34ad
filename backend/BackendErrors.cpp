/*
 * Builds the errors the backend client throws, and turns the database's and the storage service's
 * error bodies into typed errors. Each error keeps its user-facing description as a QString and a
 * UTF-8 copy for what(). Status errors describe the reply's code and, when the body is valid
 * UTF-8, a bounded part of that body. Transport errors carry a failure kind, either picked by a
 * factory or mapped from Qt's network error. Decoding errors tell a missing field apart from a
 * malformed body.
 */
#include "backend/BackendErrors.h"

#include "backend/JsonFields.h"

#include <QCoreApplication>
#include <QStringDecoder>

BackendError::BackendError(QString description)
    : m_description(std::move(description))
    , m_what(m_description.toUtf8())
{
}

DatabaseError::DatabaseError(QString message, std::optional<QString> code,
                             std::optional<QString> detail, std::optional<QString> hint)
    : BackendError(std::move(message))
    , m_code(std::move(code))
    , m_detail(std::move(detail))
    , m_hint(std::move(hint))
{
}

std::optional<DatabaseError> DatabaseError::fromBody(const QByteArray &body)
{
    try {
        // parseObject and requiredString throw DecodingError for a body that isn't a JSON object
        // or has no string "message"; catching it makes such a body give nothing instead of a
        // failure.
        const QJsonObject object = JsonFields::parseObject(body);
        return DatabaseError(JsonFields::requiredString(object, u"message"),
                             JsonFields::optionalString(object, u"code"),
                             JsonFields::optionalString(object, u"detail"),
                             JsonFields::optionalString(object, u"hint"));
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

StorageRequestError::StorageRequestError(QString message, std::optional<QString> statusCode,
                                         std::optional<QString> error)
    : BackendError(std::move(message))
    , m_statusCode(std::move(statusCode))
    , m_error(std::move(error))
{
}

std::optional<StorageRequestError> StorageRequestError::fromBody(const QByteArray &body)
{
    try {
        // This follows the same rule as DatabaseError::fromBody: without a JSON object that
        // carries a string "message", the result is nothing.
        const QJsonObject object = JsonFields::parseObject(body);
        return StorageRequestError(JsonFields::requiredString(object, u"message"),
                                   JsonFields::optionalString(object, u"statusCode"),
                                   JsonFields::optionalString(object, u"error"));
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

namespace {

QString describeStatus(const BackendReply &reply)
{
    QString text = QStringLiteral("Status Code: %1").arg(reply.status);
    // The decoder is stateless, so the whole body is judged in this one call; any sequence that
    // isn't valid UTF-8 leaves the text at the status alone, e.g. "Status Code: 502".
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString body = decoder.decode(reply.body);
    if (decoder.hasError())
        return text;
    text += QLatin1String(" Body: ");
    if (reply.body.size() <= ReplyStatusError::maxDescribedBodyBytes)
        return text + body;
    // Cut at a character boundary: decode the head alone and drop a split last character.
    QStringDecoder headDecoder(QStringDecoder::Utf8);
    QString head = headDecoder.decode(reply.body.left(ReplyStatusError::maxDescribedBodyBytes));
    return text + head + QChar(u'…');
}

} // namespace

ReplyStatusError::ReplyStatusError(BackendReply reply)
    : BackendError(describeStatus(reply))
    , m_reply(std::move(reply))
{
    // This makes httpStatus() give the same code as status().
    setHttpStatus(m_reply.status);
}

TransportError::TransportError(TransportFailure failure, QString description,
                               QNetworkReply::NetworkError networkError)
    : BackendError(std::move(description))
    , m_failure(failure)
    , m_networkError(networkError)
{
}

TransportError TransportError::cancelled()
{
    return TransportError(
        TransportFailure::Cancelled,
        QCoreApplication::translate("BackendClient", "The request was cancelled."),
        QNetworkReply::OperationCanceledError);
}

TransportError TransportError::timedOut()
{
    return TransportError(TransportFailure::TimedOut,
                          QCoreApplication::translate("BackendClient", "The request timed out."),
                          QNetworkReply::TimeoutError);
}

TransportError TransportError::connectionLost()
{
    return TransportError(
        TransportFailure::NetworkConnectionLost,
        QCoreApplication::translate("BackendClient", "The network connection was lost."),
        QNetworkReply::RemoteHostClosedError);
}

TransportFailure TransportError::failureOf(QNetworkReply::NetworkError networkError)
{
    switch (networkError) {
    case QNetworkReply::OperationCanceledError:
        return TransportFailure::Cancelled;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return TransportFailure::TimedOut;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return TransportFailure::CannotFindHost;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return TransportFailure::CannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ContentReSendError:
        return TransportFailure::NetworkConnectionLost;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return TransportFailure::NotConnectedToInternet;
    case QNetworkReply::SslHandshakeFailedError:
        return TransportFailure::SecureConnectionFailed;
    case QNetworkReply::ProtocolFailure:
        return TransportFailure::BadServerResponse;
    default:
        return TransportFailure::Other;
    }
}

DecodingError::DecodingError(Reason reason)
    : BackendError(reason == Reason::Missing
                       ? QCoreApplication::translate(
                           "BackendClient", "The data couldn't be read because it is missing.")
                       : QCoreApplication::translate(
                           "BackendClient",
                           "The data couldn't be read because it isn't in the correct format."))
{
}
