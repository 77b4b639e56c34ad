#pragma once

#include <QByteArray>
#include <QString>

// Random values, digests and comparisons for the server's secrets.
namespace DevServer::Secrets {

// count bytes from the system's secure random source, Base64url without padding.
QByteArray randomToken(int byteCount);
// Lower-case hexadecimal, from the secure random source.
QString randomHex(int byteCount);
// A six-digit code, uniformly drawn.
QString randomDigits(int count);
// A new random UUID in lower-case canonical form.
QString newUuid();

// Lower-case hex SHA-256 of text: what the database keeps in place of a secret.
QString digest(QStringView text);
QByteArray base64Url(const QByteArray &bytes);

// Whether verifier belongs to challenge under method ("s256" or "plain", any letter case).
bool verifierMatches(QStringView verifier, QStringView challenge, QStringView method);

// Compares without leaking where the first difference is.
bool equalConstantTime(QByteArrayView a, QByteArrayView b);

// Whether text is a UUID in canonical 8-4-4-4-12 form (either letter case).
bool isUuid(QStringView text);

} // namespace DevServer::Secrets
