#include "backend/KeyringLocks.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QMap>
#include <QStringList>

namespace KeyringLocks {

namespace {

const QString secretService = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString defaultCollection = QStringLiteral("/org/freedesktop/secrets/aliases/default");
// These questions stand before a step with the keyring; a service that does not answer them
// soon is one whose locks are unknown.
constexpr int answerTimeoutMs = 5000;

QCoro::Task<QDBusMessage> ask(QDBusMessage question)
{
    QDBusPendingCallWatcher watcher(
        QDBusConnection::sessionBus().asyncCall(question, answerTimeoutMs));
    // A call that could not be sent has finished already; the watcher still tells, queued.
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return watcher.reply();
}

// The attributes under which the keychain library stores the entry of service and key.
QVariant entryAttributes(const QString &service, const QString &key)
{
    using Attributes = QMap<QString, QString>;
    static const QMetaType registered = qDBusRegisterMetaType<Attributes>();
    Q_UNUSED(registered);
    return QVariant::fromValue(
        Attributes{{QStringLiteral("user"), key}, {QStringLiteral("server"), service}});
}

QCoro::Task<Access> defaultCollectionAccess()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        secretService, defaultCollection, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage reply = co_await ask(get);
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
        const QVariant locked = reply.arguments().at(0).value<QDBusVariant>().variant();
        co_return locked.toBool() ? Access::NeedsUser : Access::Open;
    }
    // No default collection: storing creates one, which asks the user for its password.
    static const QStringList noSuchObject{
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
        QStringLiteral("org.freedesktop.Secret.Error.NoSuchObject")};
    co_return noSuchObject.contains(reply.errorName()) ? Access::NeedsUser : Access::Unknown;
}

} // namespace

QCoro::Task<Access> entryAccess(QString service, QString key)
{
    if (!QDBusConnection::sessionBus().isConnected())
        co_return Access::Unknown;
    QDBusMessage search = QDBusMessage::createMethodCall(
        secretService, servicePath, QStringLiteral("org.freedesktop.Secret.Service"),
        QStringLiteral("SearchItems"));
    search << entryAttributes(service, key);
    const QDBusMessage reply = co_await ask(search);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        co_return Access::Unknown;
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
    co_return locked.isEmpty() ? Access::Open : Access::NeedsUser;
}

QCoro::Task<Access> storeAccess(QString service, QString key)
{
    const Access entry = co_await entryAccess(service, key);
    if (entry != Access::Open)
        co_return entry;
    co_return co_await defaultCollectionAccess();
}

} // namespace KeyringLocks
