/*
 * Answers the development-only GET requests: a plain help page at the root and, under /dev/, the
 * sign-in e-mails held by the Mailbox and every item row with the projects it belongs to. Methods
 * other than GET and HEAD get 405 before any path is checked. Every /dev/ path first needs the
 * run's secret in X-Stowy-Dev-Secret. Paths that match nothing get a JSON 404.
 */
#include "devserver/DevService.h"

#include "devserver/Database.h"
#include "devserver/Mailbox.h"
#include "devserver/RestQuery.h"
#include "devserver/Schema.h"
#include "devserver/Secrets.h"
#include "devserver/Server.h"

#include <QJsonArray>

namespace DevServer {

namespace {

HttpResponse notFound(const QString &message)
{
    return HttpResponse::json(404, QJsonObject {{QStringLiteral("message"), message}});
}

const char rootPage[] = "stowy-devserver: the local development backend of stowy.\n"
                        "\n"
                        "  /auth/v1     auth API (settings, otp, verify, token, logout, user, "
                        "authorize)\n"
                        "  /rest/v1     database API (projects, profiles, items, project_items, "
                        "rpc/save_item, rpc/save_item_to_project)\n"
                        "  /storage/v1  storage API (bucket \"uploads\")\n"
                        "  /dev/mail    the latest sign-in e-mail per address (?email= for one)\n"
                        "  /dev/items   every saved item\n"
                        "\n"
                        "/dev/* asks for the header X-Stowy-Dev-Secret with the contents of the "
                        "file dev-secret in the data folder.\n";

} // namespace

DevService::DevService(Database &database, const Mailbox &mailbox, QByteArray devSecret)
    : m_database(database)
    , m_mailbox(mailbox)
    , m_devSecret(std::move(devSecret))
{
}

HttpResponse DevService::handle(const HttpRequest &request, const QString &path)
{
    // HEAD is let through along with GET and runs the same handler.
    if (request.method != "GET" && request.method != "HEAD")
        return HttpResponse::json(
            405,
            QJsonObject {{QStringLiteral("message"), QStringLiteral("Only GET is served here")}});
    // The root page needs no secret; only paths under /dev/ are gated.
    if (path == QLatin1String("/"))
        return HttpResponse::text(200, rootPage);
    if (path.startsWith(QLatin1String("/dev/"))) {
        // A missing header gives 401 and a wrong one gives 403; the check compares the bytes in
        // constant time.
        const QByteArray given = request.header(Server::devSecretHeader);
        if (given.isEmpty())
            return HttpResponse::json(
                401,
                QJsonObject{{QStringLiteral("message"),
                             QStringLiteral("Send the run's secret (the file dev-secret in "
                                            "the data folder) in X-Stowy-Dev-Secret")}});
        if (!Secrets::equalConstantTime(given, m_devSecret))
            return HttpResponse::json(
                403,
                QJsonObject{{QStringLiteral("message"),
                             QStringLiteral("X-Stowy-Dev-Secret is not this data "
                                            "folder's dev-secret")}});
    }
    // An unknown path under /dev/ must still pass the secret check before it reaches the 404.
    if (path == QLatin1String("/dev/mail"))
        return mail(request);
    if (path == QLatin1String("/dev/items"))
        return items();
    return notFound(QStringLiteral("Nothing at ") + path);
}

HttpResponse DevService::mail(const HttpRequest &request) const
{
    // hasQueryItem tells "?email=" with an empty value, which looks up the empty address, apart
    // from having no email parameter at all, which lists every stored mail.
    if (request.hasQueryItem(u"email")) {
        const QString email = request.queryValue(u"email");
        const auto mail = m_mailbox.latest(email);
        if (!mail)
            return notFound(QStringLiteral("No sign-in e-mail was sent to ") + email);
        return HttpResponse::json(200, mail->toJson());
    }
    QJsonArray mails;
    for (const Mail &mail : m_mailbox.all())
        mails.append(mail.toJson());
    return HttpResponse::json(200, mails);
}

HttpResponse DevService::items() const
{
    // The items table is looked up in the schema and dereferenced without a check, so the schema
    // must define it.
    const TableSchema &table = *findTable(u"items");
    QJsonArray items;
    // The subquery joins the ids of an item's linked projects with commas, or gives NULL when the
    // item has none; ordering by created_at and then rowid keeps ties in a stable order.
    for (const QVariantMap &row : m_database.rows(
             QStringLiteral("SELECT i.*, (SELECT group_concat(project_id) FROM project_items p "
                            "WHERE p.item_id = i.id) AS projects FROM items i "
                            "ORDER BY i.created_at, i.rowid"))) {
        QJsonObject item;
        // Only schema columns are copied, each converted by replyValue, so the extra projects
        // column is added separately.
        for (const Column &column : table.columns)
            item.insert(column.name, replyValue(column, row.value(column.name)));
        const QString projects = row.value(QStringLiteral("projects")).toString();
        item.insert(
            QStringLiteral("projects"),
            QJsonArray::fromStringList(projects.isEmpty() ? QStringList() : projects.split(u',')));
        items.append(item);
    }
    return HttpResponse::json(200, items);
}

} // namespace DevServer
