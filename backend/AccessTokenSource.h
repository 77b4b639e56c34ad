#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// Where the backend client gets the signed-in user's access token for database and storage
// requests. The auth component implements it; without one, or when it yields nothing, requests
// carry the publishable key as their bearer; when it throws, the request fails with that error.
class AccessTokenSource
{
public:
    virtual ~AccessTokenSource();

    // The access token of a valid session, refreshed first when it is about to expire; nothing
    // when there is no session; an exception when there is one but its token cannot be had now.
    virtual QCoro::Task<std::optional<QString>> currentAccessToken() = 0;
};
