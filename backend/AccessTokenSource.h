#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// Where the backend client gets the signed-in user's access token for database and storage
// requests. The auth component implements it; without one, or when it yields nothing or
// throws, requests carry the publishable key as their bearer.
class AccessTokenSource
{
public:
    virtual ~AccessTokenSource();

    // The access token of a valid session, refreshed first when it is about to expire; nothing
    // (or an exception) when there is no session or the refresh failed.
    virtual QCoro::Task<std::optional<QString>> currentAccessToken() = 0;
};
