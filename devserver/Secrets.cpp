/*
 * Makes the server's random tokens, hex strings, digit codes and UUIDs from
 * QRandomGenerator::system(), hashes secrets with SHA-256 for storage, and checks code verifiers
 * against their challenges. The functions hold no state except the compiled regular expression.
 */
#include "devserver/Secrets.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

namespace DevServer::Secrets {

QByteArray randomToken(int byteCount)
{
    QByteArray bytes(byteCount, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    // 48 bytes give 64 characters, because Base64 spends 4 characters on every 3 bytes and no
    // padding is added.
    return base64Url(bytes);
}

QString randomHex(int byteCount)
{
    QByteArray bytes(byteCount, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    // Two hex characters per byte, so randomHex(4) answers 8 characters.
    return QString::fromLatin1(bytes.toHex());
}

QString randomDigits(int count)
{
    QString digits;
    for (int i = 0; i < count; ++i)
        digits.append(QChar(u'0' + QRandomGenerator::system()->bounded(10)));
    return digits;
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QString digest(QStringView text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool verifierMatches(QStringView verifier, QStringView challenge, QStringView method)
{
    if (verifier.isEmpty())
        return false;
    QByteArray expected;
    // Under s256 the challenge must be the unpadded Base64url of the verifier's SHA-256, which is
    // 43 characters. An unknown method is refused rather than read as plain.
    if (method.compare(u"s256", Qt::CaseInsensitive) == 0)
        expected
            = base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
    else if (method.compare(u"plain", Qt::CaseInsensitive) == 0)
        expected = verifier.toUtf8();
    else
        return false;
    return equalConstantTime(expected, challenge.toUtf8());
}

bool equalConstantTime(QByteArrayView a, QByteArrayView b)
{
    // Only the length is compared early. The loop ORs every byte difference, so it visits all
    // bytes whatever they hold.
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

bool isUuid(QStringView text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    // A copy: newer Qt reads a view only through matchView(), which older Qt lacks.
    return pattern.match(text.toString()).hasMatch();
}

} // namespace DevServer::Secrets
