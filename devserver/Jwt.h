#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace DevServer {

class Clock;

// Access tokens: HS256 JSON Web Tokens signed with the server's secret.
class Jwt
{
public:
    Jwt(QByteArray secret, const Clock &clock);

    QByteArray sign(const QJsonObject &claims) const;

    struct Verified
    {
        enum class Status { Valid, Expired, Invalid };
        Status status = Status::Invalid;
        QJsonObject claims; // set when the signature holds
        QString reason; // why a token was refused
    };
    // Checks the form, the algorithm (HS256 only), the signature and "exp".
    Verified verify(QByteArrayView token) const;

private:
    QByteArray signature(QByteArrayView signingInput) const;

    QByteArray m_secret;
    const Clock &m_clock;
};

} // namespace DevServer
