/*
 * Signs and checks HS256 tokens. sign joins the base64url header and claims with a dot and appends
 * the HMAC-SHA256 of that text under m_secret. verify recomputes that signature over the first two
 * parts and compares it in constant time before any claim is decoded, then checks "exp" against
 * the injected clock. Each refusal comes with a fixed reason string.
 */
#include "devserver/Jwt.h"

#include "devserver/Clock.h"
#include "devserver/Secrets.h"

#include <QJsonDocument>
#include <QMessageAuthenticationCode>

namespace DevServer {

namespace {

std::optional<QJsonObject> decodePart(QByteArrayView part)
{
    // Any character outside base64url makes decoding fail, and so does JSON that is not an object,
    // such as an array.
    const auto decoded = QByteArray::fromBase64Encoding(
        part.toByteArray(),
        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

Jwt::Jwt(QByteArray secret, const Clock &clock)
    : m_secret(std::move(secret))
    , m_clock(clock)
{
}

QByteArray Jwt::signature(QByteArrayView signingInput) const
{
    return Secrets::base64Url(QMessageAuthenticationCode::hash(signingInput.toByteArray(), m_secret,
                                                               QCryptographicHash::Sha256));
}

QByteArray Jwt::sign(const QJsonObject &claims) const
{
    const QJsonObject header {{QStringLiteral("alg"), QStringLiteral("HS256")},
                              {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QByteArray input
        = Secrets::base64Url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.'
        + Secrets::base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    return input + '.' + signature(input);
}

Jwt::Verified Jwt::verify(QByteArrayView token) const
{
    using Status = Verified::Status;
    const QList<QByteArray> parts = token.toByteArray().split('.');
    if (parts.size() != 3)
        return {Status::Invalid,
                {},
                QStringLiteral("Expected 3 parts in JWT; got %1").arg(parts.size())};
    const auto header = decodePart(parts[0]);
    if (!header)
        return {Status::Invalid, {}, QStringLiteral("JWSError CompactDecodeError")};
    // Any "alg" other than HS256 is refused before the signature is computed.
    if (header->value(QStringLiteral("alg")).toString() != QStringLiteral("HS256"))
        return {Status::Invalid, {}, QStringLiteral("JWSError JWSInvalidAlgorithm")};
    const QByteArray input = parts[0] + '.' + parts[1];
    // The signature is checked before the claims are decoded, so no unsigned claim is ever read.
    if (!Secrets::equalConstantTime(signature(input), parts[2]))
        return {Status::Invalid, {}, QStringLiteral("JWSError JWSInvalidSignature")};
    const auto claims = decodePart(parts[1]);
    if (!claims)
        return {Status::Invalid, {}, QStringLiteral("JWSError CompactDecodeError")};
    const QJsonValue exp = claims->value(QStringLiteral("exp"));
    if (!exp.isDouble())
        return {Status::Invalid, *claims, QStringLiteral("JWT claim \"exp\" is missing")};
    // A token expires at the very second "exp" names: exp 1000 with the clock at 1000 gives
    // Expired, with the claims still returned.
    if (exp.toDouble() <= double(m_clock.nowSeconds()))
        return {Status::Expired, *claims, QStringLiteral("JWT expired")};
    return {Status::Valid, *claims, {}};
}

} // namespace DevServer
