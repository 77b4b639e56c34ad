#pragma once

#include "devserver/HttpMessage.h"

#include <optional>

namespace DevServer {

class Jwt;

// Who sent a request, from its "Authorization" header.
struct Caller
{
    enum class Kind {
        Anonymous, // no bearer, or the publishable key as bearer
        User, // a valid access token
        Expired, // an access token past its "exp"
        Invalid, // anything else: bad form, signature or claims
    };
    Kind kind = Kind::Anonymous;
    QString userId; // lower-case UUID, for a user
    QString sessionId; // the session the token belongs to
    QString reason; // why a token was refused

    bool isUser() const { return kind == Kind::User; }
};

// What stands in front of every API: the publishable-key check and the reading of the bearer.
class Gateway
{
public:
    Gateway(QString publishableKey, const Jwt &jwt);

    // The refusal for a request without the key in "Apikey", or with another key.
    std::optional<HttpResponse> checkApiKey(const HttpRequest &request) const;
    Caller caller(const HttpRequest &request) const;

private:
    QString m_publishableKey;
    const Jwt &m_jwt;
};

} // namespace DevServer
