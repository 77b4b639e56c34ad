/*
 * Test helpers for the desktop secret store over the session D-Bus. They lock or unlock the login
 * collection, stop the daemon owning the Secret Service name, or start a new one unlocked with the
 * password from STOWY_TEST_KEYRING_PASSWORD. Each reports success only from the D-Bus reply type
 * or from the service name appearing or disappearing. DismissingPrompter takes the system
 * prompter's bus name and object path for its lifetime and answers every prompt as cancelled,
 * counting how many prompts it saw. Each answer goes back to the asking service's callback object
 * after the reply to the incoming call.
 */
#include "support/Keyring.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QList>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <csignal>

namespace TestSupport {

namespace {

const QString secretService = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString loginCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");

} // namespace

bool lockKeyring()
{
    QDBusMessage lock = QDBusMessage::createMethodCall(
        secretService, servicePath, QStringLiteral("org.freedesktop.Secret.Service"),
        QStringLiteral("Lock"));
    // Lock takes a list of object paths; only the reply type is checked, not which objects were
    // locked.
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(loginCollection)});
    return QDBusConnection::sessionBus().call(lock).type() == QDBusMessage::ReplyMessage;
}

bool unlockKeyring()
{
    QDBusMessage open = QDBusMessage::createMethodCall(
        secretService, servicePath, QStringLiteral("org.freedesktop.Secret.Service"),
        QStringLiteral("OpenSession"));
    // A plain session with empty input; its reply holds the output and the session's path, hence
    // the check for two arguments.
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = QDBusConnection::sessionBus().call(open);
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2)
        return false;
    // The secret as the Secret Service's struct: session path, empty parameters, the password
    // bytes, content type.
    QDBusArgument password;
    password.beginStructure();
    password << opened.arguments().at(1).value<QDBusObjectPath>() << QByteArray()
             << qgetenv("STOWY_TEST_KEYRING_PASSWORD") << QStringLiteral("text/plain");
    password.endStructure();
    QDBusMessage unlock = QDBusMessage::createMethodCall(
        secretService, servicePath,
        QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
        QStringLiteral("UnlockWithMasterPassword"));
    unlock << QVariant::fromValue(QDBusObjectPath(loginCollection))
           << QVariant::fromValue(password);
    return QDBusConnection::sessionBus().call(unlock).type() == QDBusMessage::ReplyMessage;
}

namespace {

bool serviceIsThere()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(secretService);
}

} // namespace

bool stopKeyring()
{
    // SIGTERM goes to the process that owns the service name; returns true only once the name is
    // gone, within 10 seconds.
    const QDBusReply<uint> pid
        = QDBusConnection::sessionBus().interface()->servicePid(secretService);
    if (!pid.isValid() || ::kill(pid_t(pid.value()), SIGTERM) != 0)
        return false;
    return QTest::qWaitFor([] { return !serviceIsThere(); }, 10000);
}

// Goes through sh so the password is piped to the daemon's stdin; success means the service name
// appeared within 10 seconds.
bool startKeyring()
{
    // It ends with the bus, like the one tests/support/with-keyring.sh started.
    if (!QProcess::startDetached(QStringLiteral("sh"),
                                 {QStringLiteral("-c"),
                                  QStringLiteral("printf %s \"$STOWY_TEST_KEYRING_PASSWORD\" | "
                                                 "exec gnome-keyring-daemon --foreground --unlock "
                                                 "--components=secrets >/dev/null 2>&1")}))
        return false;
    return QTest::qWaitFor([] { return serviceIsThere(); }, 10000);
}

namespace {

const QString prompterName = QStringLiteral("org.gnome.keyring.SystemPrompter");
const QString prompterPath = QStringLiteral("/org/gnome/keyring/Prompter");

} // namespace

DismissingPrompter::DismissingPrompter()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // ExportAllSlots makes the public slots callable as D-Bus methods; m_serving is false unless
    // both the object and the name were registered.
    m_serving = bus.registerObject(prompterPath, this, QDBusConnection::ExportAllSlots)
        && bus.registerService(prompterName);
}

DismissingPrompter::~DismissingPrompter()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(prompterName);
    bus.unregisterObject(prompterPath);
}

void DismissingPrompter::BeginPrompting(const QDBusObjectPath &callback,
                                        const QDBusMessage &message)
{
    // Ready for the first prompt. No secret exchange is offered: a dismissed prompt sends none.
    callBack(message, callback, QStringLiteral("PromptReady"),
             {QString(), QVariantMap(), QString()});
}

void DismissingPrompter::PerformPrompt(const QDBusObjectPath &callback, const QString &type,
                                       const QVariantMap &properties, const QString &exchange,
                                       const QDBusMessage &message)
{
    Q_UNUSED(type);
    Q_UNUSED(properties);
    Q_UNUSED(exchange);
    // Counted so a test can tell whether the keyring asked the user at all.
    ++m_prompts;
    // "no": the user cancelled the prompt.
    callBack(message, callback, QStringLiteral("PromptReady"),
             {QStringLiteral("no"), QVariantMap(), QString()});
}

void DismissingPrompter::StopPrompting(const QDBusObjectPath &callback, const QDBusMessage &message)
{
    // PromptDone carries no arguments.
    callBack(message, callback, QStringLiteral("PromptDone"), {});
}

void DismissingPrompter::callBack(const QDBusMessage &asked, const QDBusObjectPath &callback,
                                  const QString &method, const QVariantList &arguments)
{
    // The callback is a method on the object the asking service named, on the service that sent
    // the call.
    QDBusMessage call = QDBusMessage::createMethodCall(
        asked.service(), callback.path(),
        QStringLiteral("org.gnome.keyring.internal.Prompter.Callback"), method);
    call.setArguments(arguments);
    // Queued: the reply to the call that asked goes out first, as the caller expects.
    QTimer::singleShot(0, this, [call] { QDBusConnection::sessionBus().asyncCall(call); });
}

} // namespace TestSupport
