/*
 * Makes and checks code-exchange verifiers: random bytes become a Base64url verifier without
 * padding, and its challenge is the Base64url SHA-256 of the verifier's UTF-8 bytes.
 */
#include "backend/Pkce.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <array>

namespace {

QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(
               bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        .trimmed();
}

} // namespace

QString PkcePair::challengeFor(const QString &verifier)
{
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

PkcePair PkcePair::generate()
{
    // Sixteen 32-bit words give 64 bytes, which encode to 86 characters; the 32-byte hash encodes
    // to 43.
    std::array<quint32, 16> words; // 64 bytes
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray random(reinterpret_cast<const char *>(words.data()), sizeof words);
    PkcePair pair;
    pair.verifier = base64Url(random);
    pair.challenge = challengeFor(pair.verifier);
    pair.method
        = pair.challenge == pair.verifier ? QStringLiteral("plain") : QStringLiteral("s256");
    return pair;
}
