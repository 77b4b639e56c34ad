#include "app/DesktopNotifier.h"

#include "common/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

// text as markup that shows its characters: "&", "<" and ">" as entities.
QString escapedForMarkup(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            escaped += QLatin1String("&amp;");
        else if (c == u'<')
            escaped += QLatin1String("&lt;");
        else if (c == u'>')
            escaped += QLatin1String("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent)
    : QObject(parent)
{
}

void DesktopNotifier::notify(const QString &title, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (m_fallback)
            m_fallback(title, body);
        return;
    }
    // Asked each time: the service may have been replaced by another since the last message.
    const QDBusMessage ask
        = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, title, body] {
        watcher->deleteLater();
        const QDBusPendingReply<QStringList> capabilities = *watcher;
        // One that does not say is taken to read markup: an escape shown as written is a small
        // blemish, markup read from a file name is not.
        send(title, body,
             capabilities.isError() || capabilities.value().contains(QLatin1String("body-markup")));
    });
}

void DesktopNotifier::send(const QString &title, const QString &body, bool markup)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage call
        = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
    // app name, replaced id, icon, summary, body, actions, hints, time-out (the server's).
    call << QStringLiteral("stowy") << 0u << QStringLiteral("stowy") << title
         << (markup ? escapedForMarkup(body) : body) << QStringList() << QVariantMap() << -1;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, title, body] {
        watcher->deleteLater();
        if (!watcher->isError())
            return;
        if (m_fallback) {
            m_fallback(title, body);
            return;
        }
        stowyLog(QStringLiteral("a notification could not be shown: ")
                 + watcher->error().message());
    });
}
