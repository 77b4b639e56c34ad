#pragma once

#include "devserver/HttpMessage.h"

#include <QString>

namespace DevServer {

// A refusal of the auth API: status, error code and message.
struct AuthError
{
    int status = 400;
    QString code;
    QString message;
};

// Whether the request asked for the auth API dated 2024-01-01 or later
// ("X-Supabase-Api-Version: YYYY-MM-DD").
bool asksForDatedApi(const HttpRequest &request);

// The error reply in the form the request asked for: {"code": error code, "message"} with the
// version header, else {"code": status, "error_code", "msg"}.
HttpResponse authErrorReply(const HttpRequest &request, const AuthError &error);

} // namespace DevServer
