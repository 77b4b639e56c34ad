#include "saving/LinkItems.h"

#include "backend/BackendClient.h"
#include "backend/BackendErrors.h"
#include "backend/RowQuery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QUuid>
#include <algorithm>

namespace {

// The newest items of one link that a lookup reads: far more than one person saves of a link
// while a reply is lost.
constexpr qint64 newestItemsRead = 50;

std::optional<QString> uuidOf(const QJsonValue &value)
{
    const QUuid id = QUuid::fromString(value.toString());
    if (!value.isString() || id.isNull())
        return std::nullopt;
    return id.toString(QUuid::WithoutBraces);
}

// The database writes its times with up to microseconds; Qt reads up to milliseconds.
QDateTime parseTimestamp(QString text)
{
    static const QRegularExpression longFraction(QStringLiteral("(\\.\\d{3})\\d+"));
    text.replace(longFraction, QStringLiteral("\\1"));
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

} // namespace

std::optional<QString> linkItemIdOfReply(const QByteArray &body)
{
    QJsonParseError error;
    // QJsonDocument takes objects and arrays only: a bare string is read as an array's element.
    QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        document = QJsonDocument::fromJson('[' + body + ']', &error);
        if (error.error != QJsonParseError::NoError || document.array().size() != 1)
            return std::nullopt;
        const QJsonValue only = document.array().first();
        return only.isString() ? uuidOf(only) : std::nullopt;
    }
    if (document.isObject())
        return uuidOf(document.object().value(QLatin1String("id")));
    const QJsonValue first = document.array().first();
    if (first.isString())
        return uuidOf(first);
    return uuidOf(first.toObject().value(QLatin1String("id")));
}

QStringList linkItemsMadeSince(const QList<QJsonObject> &rows, const QDateTime &since,
                               const std::optional<QDateTime> &serverTime,
                               const QDateTime &receivedAt)
{
    // The server's clock is ahead of ours by at least serverTime - receivedAt: its "Date" is cut
    // to the second before it sets out, and the reply takes a while to arrive. So since, on the
    // server's clock, is no earlier than this bound, and the items made before it are not ours.
    const QDateTime bound = serverTime
        ? since.addMSecs(receivedAt.msecsTo(*serverTime))
        : since.addSecs(-std::chrono::seconds(linkClockAllowance).count());
    QList<std::pair<QDateTime, QString>> made;
    for (const QJsonObject &row : rows) {
        const std::optional<QString> id = uuidOf(row.value(QLatin1String("id")));
        const QDateTime createdAt
            = parseTimestamp(row.value(QLatin1String("created_at")).toString());
        if (id && createdAt.isValid() && createdAt >= bound)
            made.append({createdAt, *id});
    }
    std::stable_sort(made.begin(), made.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList ids;
    for (const auto &[createdAt, id] : std::as_const(made))
        ids.append(id);
    return ids;
}

QCoro::Task<QStringList> findLinkItemsMadeSince(QPointer<BackendClient> backend, QString canonical,
                                                QDateTime since, std::function<QDateTime()> now)
{
    if (!backend)
        throw TransportError::cancelled();
    // Read by the newest rather than by a time: the server's clock is only known from its reply.
    const QList<QueryItem> query
        = RowQuery()
              .select(QStringLiteral("id,created_at"))
              .equals(QStringLiteral("canonical_url"), canonical)
              .order(QStringLiteral("created_at"), RowQuery::Direction::Descending)
              .limit(newestItemsRead)
              .items();
    QCoro::Task<BackendClient::DatedRows> reading
        = backend->readDatedRows(QStringLiteral("items"), query);
    const BackendClient::DatedRows read = co_await reading;
    co_return linkItemsMadeSince(read.rows, since, read.serverTime, now());
}
