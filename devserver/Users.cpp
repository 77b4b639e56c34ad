#include "devserver/Users.h"

#include "devserver/Clock.h"
#include "devserver/Database.h"
#include "devserver/Secrets.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTimeZone>

namespace DevServer {

namespace {

// A NULL column, such as an unconfirmed address or an account never signed in, becomes an empty
// optional rather than 0.
std::optional<qint64> optionalTime(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toLongLong();
}

QJsonValue timeOrNull(const std::optional<qint64> &ms)
{
    return ms ? QJsonValue(isoTime(*ms)) : QJsonValue(QJsonValue::Null);
}

} // namespace

// For example, 1500 gives "1970-01-01T00:00:01.500Z".
QString isoTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODateWithMs);
}

Users::Users(Database &database, const Clock &clock)
    : m_database(database)
    , m_clock(clock)
{
}

std::optional<User> Users::find(const QString &column, const QString &value)
{
    // column is one of two fixed names chosen below, never request input.
    const auto row = m_database.row(
        QStringLiteral("SELECT id, email, created_at, confirmed_at, last_sign_in_at FROM users "
                       "WHERE %1 = ?")
            .arg(column),
        {value});
    if (!row)
        return std::nullopt;
    return User {row->value(QStringLiteral("id")).toString(),
                 row->value(QStringLiteral("email")).toString(),
                 row->value(QStringLiteral("created_at")).toLongLong(),
                 optionalTime(row->value(QStringLiteral("confirmed_at"))),
                 optionalTime(row->value(QStringLiteral("last_sign_in_at")))};
}

std::optional<User> Users::byEmail(const QString &email)
{
    return find(QStringLiteral("email"), normalizedEmail(email));
}

std::optional<User> Users::byId(const QString &id)
{
    // Ids are stored in lower case, so an upper-case UUID from a token or request still finds its
    // row.
    return find(QStringLiteral("id"), id.toLower());
}

User Users::create(const QString &email)
{
    // A new account starts unconfirmed and never signed in. It becomes confirmed on its first
    // recordSignIn.
    const User user {Secrets::newUuid(), normalizedEmail(email), m_clock.nowMs(), {}, {}};
    m_database.run(QStringLiteral("INSERT INTO users (id, email, created_at) VALUES (?, ?, ?)"),
                   {user.id, user.email, user.createdAtMs});
    return user;
}

User Users::ensure(const QString &email)
{
    // Both branches normalize the address, so repeated calls with differing case or spacing give
    // one account.
    if (auto existing = byEmail(email))
        return *existing;
    return create(email);
}

void Users::recordSignIn(const QString &id)
{
    const qint64 now = m_clock.nowMs();
    // COALESCE keeps the first confirmation time. Every later sign-in moves only last_sign_in_at.
    m_database.run(QStringLiteral("UPDATE users SET confirmed_at = COALESCE(confirmed_at, ?), "
                                  "last_sign_in_at = ? WHERE id = ?"),
                   {now, now, id});
}

std::optional<qint64> Users::emailSentMs(const QString &id)
{
    const auto row
        = m_database.row(QStringLiteral("SELECT email_sent_at FROM users WHERE id = ?"), {id});
    return row ? optionalTime(row->value(QStringLiteral("email_sent_at"))) : std::nullopt;
}

void Users::recordEmailSent(const QString &id)
{
    m_database.run(QStringLiteral("UPDATE users SET email_sent_at = ? WHERE id = ?"),
                   {m_clock.nowMs(), id});
}

QJsonObject Users::toJson(const User &user, const QString &provider)
{
    // Both confirmation fields carry the same value. "updated_at" falls back to the creation time
    // for an account that has never signed in.
    const QJsonValue confirmed = timeOrNull(user.confirmedAtMs);
    return {
        {QStringLiteral("id"), user.id},
        {QStringLiteral("aud"), QStringLiteral("authenticated")},
        {QStringLiteral("role"), QStringLiteral("authenticated")},
        {QStringLiteral("email"), user.email},
        {QStringLiteral("email_confirmed_at"), confirmed},
        {QStringLiteral("phone"), QStringLiteral("")},
        {QStringLiteral("confirmed_at"), confirmed},
        {QStringLiteral("last_sign_in_at"), timeOrNull(user.lastSignInAtMs)},
        {QStringLiteral("app_metadata"),
         QJsonObject {{QStringLiteral("provider"), provider},
                      {QStringLiteral("providers"), QJsonArray {provider}}}},
        {QStringLiteral("user_metadata"), QJsonObject {}},
        {QStringLiteral("identities"), QJsonArray {}},
        {QStringLiteral("created_at"), isoTime(user.createdAtMs)},
        {QStringLiteral("updated_at"), isoTime(user.lastSignInAtMs.value_or(user.createdAtMs))},
        {QStringLiteral("is_anonymous"), false},
    };
}

QString Users::normalizedEmail(const QString &email)
{
    return email.trimmed().toLower();
}

bool Users::isValidEmail(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return email.size() <= 255 && pattern.match(normalizedEmail(email)).hasMatch();
}

} // namespace DevServer
