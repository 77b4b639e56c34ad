#include "backend/CurlErrors.h"

#include <QCoreApplication>
#include <QSslError>
#include <QUrl>

namespace {

// OpenSSL's verify results (X509_V_ERR_*) as Qt names them.
QSslError::SslError sslErrorOf(long verifyResult)
{
    switch (verifyResult) {
    case 2:
        return QSslError::UnableToGetIssuerCertificate;
    case 4:
        return QSslError::UnableToDecryptCertificateSignature;
    case 6:
        return QSslError::UnableToDecodeIssuerPublicKey;
    case 7:
        return QSslError::CertificateSignatureFailed;
    case 9:
        return QSslError::CertificateNotYetValid;
    case 10:
        return QSslError::CertificateExpired;
    case 13:
        return QSslError::InvalidNotBeforeField;
    case 14:
        return QSslError::InvalidNotAfterField;
    case 18:
        return QSslError::SelfSignedCertificate;
    case 19:
        return QSslError::SelfSignedCertificateInChain;
    case 20:
        return QSslError::UnableToGetLocalIssuerCertificate;
    case 21:
        return QSslError::UnableToVerifyFirstCertificate;
    case 23:
        return QSslError::CertificateRevoked;
    case 24:
        return QSslError::InvalidCaCertificate;
    case 25:
        return QSslError::PathLengthExceeded;
    case 26:
        return QSslError::InvalidPurpose;
    case 27:
        return QSslError::CertificateUntrusted;
    case 28:
        return QSslError::CertificateRejected;
    case 62:
        return QSslError::HostNameMismatch;
    default:
        return QSslError::UnspecifiedError;
    }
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
    // The connection closed before the reply was whole, however the protocol put it.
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
