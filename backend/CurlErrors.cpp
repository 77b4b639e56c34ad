#include "backend/CurlErrors.h"

#include <QCoreApplication>
#include <QHash>
#include <QSslError>
#include <QUrl>

namespace {

// OpenSSL's verify results (X509_V_ERR_*) as Qt names them.
QSslError::SslError sslErrorOf(long verifyResult)
{
    static const QHash<long, QSslError::SslError> errors = {
        {2, QSslError::UnableToGetIssuerCertificate},
        {4, QSslError::UnableToDecryptCertificateSignature},
        {6, QSslError::UnableToDecodeIssuerPublicKey},
        {7, QSslError::CertificateSignatureFailed},
        {9, QSslError::CertificateNotYetValid},
        {10, QSslError::CertificateExpired},
        {13, QSslError::InvalidNotBeforeField},
        {14, QSslError::InvalidNotAfterField},
        {18, QSslError::SelfSignedCertificate},
        {19, QSslError::SelfSignedCertificateInChain},
        {20, QSslError::UnableToGetLocalIssuerCertificate},
        {21, QSslError::UnableToVerifyFirstCertificate},
        {23, QSslError::CertificateRevoked},
        {24, QSslError::InvalidCaCertificate},
        {25, QSslError::PathLengthExceeded},
        {26, QSslError::InvalidPurpose},
        {27, QSslError::CertificateUntrusted},
        {28, QSslError::CertificateRejected},
        {62, QSslError::HostNameMismatch},
    };
    return errors.value(verifyResult, QSslError::UnspecifiedError);
}

// Qt's words for a refused handshake: "SSL handshake failed: " and the first problem.
QString handshakeFailure(const CurlTransfer::Outcome &outcome)
{
    QString detail = QString::fromUtf8(outcome.errorText);
    // libcurl checks the host name itself, once OpenSSL accepted the chain: a refused peer whose
    // chain shows no problem (X509_V_OK, or X509_V_ERR_UNSPECIFIED as libcurl leaves it) was
    // refused for its name.
    const long verifyResult = outcome.certificateVerifyResult;
    if (outcome.code == CURLE_PEER_FAILED_VERIFICATION && (verifyResult == 0 || verifyResult == 1))
        detail = QSslError(QSslError::HostNameMismatch).errorString();
    else if (sslErrorOf(outcome.certificateVerifyResult) != QSslError::UnspecifiedError)
        detail = QSslError(sslErrorOf(outcome.certificateVerifyResult)).errorString();
    return QCoreApplication::translate("QHttp", "SSL handshake failed") + QLatin1String(": ")
        + detail;
}

TransportError failure(TransportFailure kind, QNetworkReply::NetworkError networkError,
                       QString description)
{
    return TransportError(kind, std::move(description), networkError);
}

} // namespace

namespace CurlErrors {

TransportError transportError(const CurlTransfer::Outcome &outcome, const QUrl &url)
{
    const QString curlText = QString::fromUtf8(outcome.errorText);
    switch (outcome.code) {
    case CURLE_OPERATION_TIMEDOUT:
        return TransportError::timedOut();
    case CURLE_ABORTED_BY_CALLBACK:
        return TransportError::cancelled();
    case CURLE_COULDNT_RESOLVE_HOST:
        return failure(TransportFailure::CannotFindHost, QNetworkReply::HostNotFoundError,
                       QCoreApplication::translate("QHttp", "Host %1 not found").arg(url.host()));
    case CURLE_COULDNT_RESOLVE_PROXY:
        return failure(TransportFailure::CannotFindHost, QNetworkReply::ProxyNotFoundError,
                       curlText);
    case CURLE_COULDNT_CONNECT:
        return failure(TransportFailure::CannotConnectToHost, QNetworkReply::ConnectionRefusedError,
                       QCoreApplication::translate("QHttp", "Connection refused"));
    // The connection closed before the reply was whole, however the protocol put it. A kept
    // connection that closes before any reply makes libcurl try the request again on a new one,
    // which needs the body from its start: bodies are never sent twice, so that ends as
    // CURLE_SEND_FAIL_REWIND.
    case CURLE_SEND_FAIL_REWIND:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return TransportError::connectionLost();
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return failure(TransportFailure::SecureConnectionFailed,
                       QNetworkReply::SslHandshakeFailedError, handshakeFailure(outcome));
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return failure(TransportFailure::BadServerResponse, QNetworkReply::ProtocolFailure,
                       curlText);
    default:
        return failure(TransportFailure::Other, QNetworkReply::UnknownNetworkError, curlText);
    }
}

} // namespace CurlErrors
