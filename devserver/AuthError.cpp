/*
 * Chooses between two JSON layouts for auth errors, depending on the API version header a request
 * carries. Requests naming a valid date at or after the first dated version get the newer layout,
 * and that reply repeats the version header.
 */
#include "devserver/AuthError.h"

#include <QDate>
#include <QJsonObject>

namespace DevServer {

namespace {

constexpr char versionHeader[] = "X-Supabase-Api-Version";
const QDate firstDatedApi(2024, 1, 1);

} // namespace

bool asksForDatedApi(const HttpRequest &request)
{
    const QDate date = QDate::fromString(QString::fromLatin1(request.header(versionHeader)),
                                         QStringLiteral("yyyy-MM-dd"));
    // A missing or malformed header parses to an invalid date, which selects the older layout.
    return date.isValid() && date >= firstDatedApi;
}

HttpResponse authErrorReply(const HttpRequest &request, const AuthError &error)
{
    if (asksForDatedApi(request)) {
        HttpResponse reply
            = HttpResponse::json(error.status,
                                 QJsonObject {{QStringLiteral("code"), error.code},
                                              {QStringLiteral("message"), error.message}});
        // The reply names the first dated version, whatever later date the request gave.
        reply.setHeader(versionHeader, "2024-01-01");
        return reply;
    }
    // Older layout: the numeric status goes under code, the text code under error_code and the
    // message under msg.
    return HttpResponse::json(error.status,
                              QJsonObject {{QStringLiteral("code"), error.status},
                                           {QStringLiteral("error_code"), error.code},
                                           {QStringLiteral("msg"), error.message}});
}

} // namespace DevServer
