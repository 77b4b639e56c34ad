/*
 * Serves the two link-saving procedures of the database API. call first matches the given argument
 * names against the procedure's parameter list, then requires a signed-in caller and checks the
 * arguments. It then writes an items row through the RowWriter and, for save_item_to_project, a
 * project_items row tied to that item. Failures surface as RestError values in the API's form.
 */
#include "devserver/Procedures.h"

#include "devserver/Gateway.h"
#include "devserver/RestError.h"
#include "devserver/RowWriter.h"
#include "devserver/Schema.h"
#include "devserver/Secrets.h"

#include <QUrl>

namespace DevServer {

namespace {

const QStringList saveItemParameters = {QStringLiteral("p_url"), QStringLiteral("p_canonical_url"),
                                        QStringLiteral("p_platform"), QStringLiteral("p_text")};

// An empty list marks an unknown name, which has() relies on.
QStringList parametersOf(const QString &name)
{
    if (name == QLatin1String("save_item"))
        return saveItemParameters;
    if (name == QLatin1String("save_item_to_project"))
        return saveItemParameters + QStringList {QStringLiteral("p_project")};
    return {};
}

QString textArgument(const QJsonObject &arguments, const QString &name)
{
    const QJsonValue value = arguments.value(name);
    // A number, bool or null is refused as 22P02 for type text; e.g. the number 5 is reported as
    // the value "5".
    if (!value.isString())
        throw RestError::badValue(QStringLiteral("text"), value.toVariant().toString());
    return value.toString();
}

bool isWebLink(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

} // namespace

Procedures::Procedures(RowWriter &writer)
    : m_writer(writer)
{
}

bool Procedures::has(const QString &name) const
{
    return !parametersOf(name).isEmpty();
}

QJsonValue Procedures::call(const QString &name, const QJsonObject &arguments, const Caller &caller)
{
    // Procedures are found by name and by the exact set of argument names.
    QStringList given = arguments.keys();
    QStringList expected = parametersOf(name);
    given.sort();
    expected.sort();
    if (given != expected) {
        throw RestError {404, QStringLiteral("PGRST202"),
                         QStringLiteral("Could not find the function public.%1(%2) in the schema "
                                        "cache")
                             .arg(name, given.join(QStringLiteral(", "))),
                         QStringLiteral("Searched for the function public.%1 with parameters %2")
                             .arg(name, given.join(QStringLiteral(", "))),
                         QStringLiteral("Perhaps you meant to call the function public.%1(%2)")
                             .arg(name, expected.join(QStringLiteral(", ")))};
    }
    // The argument check runs first, so an anonymous call with wrong argument names gets 404
    // rather than 401.
    if (!caller.isUser()) {
        throw RestError {401,
                         QStringLiteral("42501"),
                         QStringLiteral("permission denied for function %1").arg(name),
                         {},
                         {}};
    }
    const QString url = textArgument(arguments, QStringLiteral("p_url"));
    QString canonical = textArgument(arguments, QStringLiteral("p_canonical_url"));
    if (!isWebLink(url)) {
        throw RestError {
            400, QStringLiteral("P0001"), QStringLiteral("Not a web link: %1").arg(url), {}, {}};
    }
    // An empty canonical link falls back to the given link, and the title is derived from it.
    if (canonical.isEmpty())
        canonical = url;

    const QString itemId = Secrets::newUuid();
    // Platform and text are read while the row is built, before insert runs, so a non-text value
    // throws with nothing written.
    m_writer.insert(
        *findTable(u"items"),
        QJsonObject {
            {QStringLiteral("id"), itemId},
            {QStringLiteral("user_id"), caller.userId},
            {QStringLiteral("kind"), QStringLiteral("link")},
            {QStringLiteral("title"), linkTitle(canonical)},
            {QStringLiteral("status"), QStringLiteral("pending")},
            {QStringLiteral("url"), url},
            {QStringLiteral("canonical_url"), canonical},
            {QStringLiteral("platform"), textArgument(arguments, QStringLiteral("p_platform"))},
            {QStringLiteral("text"), textArgument(arguments, QStringLiteral("p_text"))}},
        caller);
    if (arguments.contains(QStringLiteral("p_project"))) {
        m_writer.insert(*findTable(u"project_items"),
                        QJsonObject {{QStringLiteral("project_id"),
                                      arguments.value(QStringLiteral("p_project"))},
                                     {QStringLiteral("item_id"), itemId},
                                     {QStringLiteral("added_by"), caller.userId}},
                        caller);
    }
    // The id is answered as a JSON string.
    return itemId;
}

QString Procedures::linkTitle(const QString &url)
{
    QString host = QUrl(url).host();
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    return host.isEmpty() ? url : host;
}

} // namespace DevServer
