#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <optional>

// The signed-in user. Only id and email are read by the app; the rest of what the server sends
// is carried along unchanged in the stored record.
struct AuthUser
{
    QString id; // a UUID
    std::optional<QString> email;
    QJsonObject attributes; // the user object as received

    friend bool operator==(const AuthUser &a, const AuthUser &b)
    {
        return a.attributes == b.attributes && a.id == b.id && a.email == b.email;
    }
};

// The session of a token reply; field names are the wire keys.
struct AuthSession
{
    QString access_token;
    QString token_type;
    double expires_in = 0;
    double expires_at = 0; // seconds since 1970-01-01 UTC
    QString refresh_token;
    std::optional<QString> provider_token;
    std::optional<QString> provider_refresh_token;
    AuthUser user;

    friend bool operator==(const AuthSession &, const AuthSession &) = default;

    // The record as stored and as the server sends it.
    QJsonObject toJson() const;
};

// Decoding of the auth service's replies. A required key that is missing or of another type
// fails; errorText then names it (never a value).
std::optional<AuthSession> decodeTokenReply(const QJsonObject &reply, QString *errorText);
std::optional<AuthUser> decodeUser(const QJsonObject &user, QString *errorText);

Q_DECLARE_METATYPE(AuthSession)
