#pragma once

#include <QString>

// The secret pair of a code-exchange sign-in: a random verifier kept on this machine and its
// challenge sent with the request.
struct PkcePair
{
    QString verifier; // 86 characters of Base64url
    QString challenge; // Base64url of the verifier's SHA-256, 43 characters
    QString method; // "s256"

    // A fresh pair from the system's secure random source.
    static PkcePair generate();
    static QString challengeFor(const QString &verifier);
};
