#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

class BackendClient;

// How the item a link save made is known. The save procedures answer the new item's id; where a
// backend's answer does not say (or never came), the items of the link made since the save's
// first attempt are looked up, by the server's clock.

// Without a server's "Date" to go by, its clock may be behind ours by this much.
inline constexpr std::chrono::minutes linkClockAllowance{2};

// The id of the item a save procedure's reply names: a JSON string, or an object (or an array's
// first element) with "id". Only a UUID is taken, in lower case without braces.
std::optional<QString> linkItemIdOfReply(const QByteArray &body);

// Of the rows of "items" (each with "id" and "created_at"), the ids of those made at or after
// since (our clock), oldest first. serverTime is what the server's clock showed when it answered
// and receivedAt what ours showed when the answer came; without serverTime, the server's clock
// is allowed to be behind ours by linkClockAllowance.
QStringList linkItemsMadeSince(const QList<QJsonObject> &rows, const QDateTime &since,
                               const std::optional<QDateTime> &serverTime,
                               const QDateTime &receivedAt);

// Asks backend for the items of the canonical link made at or after since (see above), oldest
// first; now is the clock since was read from.
QCoro::Task<QStringList>
findLinkItemsMadeSince(QPointer<BackendClient> backend, QString canonical, QDateTime since,
                       std::function<QDateTime()> now = &QDateTime::currentDateTimeUtc);
