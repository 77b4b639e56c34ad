/*
 * Follows the desktop's colour scheme and contrast through the freedesktop settings portal on the
 * session bus. start subscribes to SettingChanged, then asks for both keys with asynchronous Read
 * calls. Answers and change signals both go through take, which keeps the current scheme or
 * contrast and emits changed for either key. Without a session bus nothing is read and the
 * defaults stay.
 */
#include "app/DesktopAppearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString contrastKey = QStringLiteral("contrast");

// The number a setting holds. Read answers it wrapped in a second variant, its change signal
// in one; both are unwrapped here.
uint settingValue(QVariant value)
{
    // Peels off as many QDBusVariant layers as there are, so the reply and the signal forms both
    // end as the plain value; one that is not a number gives 0 through toUInt.
    while (value.canConvert<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value.toUInt();
}

} // namespace

DesktopAppearance::DesktopAppearance(QObject *parent)
    : QObject(parent)
{
}

void DesktopAppearance::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed before the reads go out, so a change made while they are pending is not lost.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                this, SLOT(settingChanged(QDBusMessage)));
    read(colorSchemeKey);
    read(contrastKey);
}

void DesktopAppearance::read(const QString &key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    call << appearanceGroup << key;
    auto *watcher
        = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    // The watcher is a child of this and is deleted after its reply. key is captured by value,
    // since the answer comes after read has returned.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<QVariant> reply = *finished;
                // A desktop without the portal, or a portal without the setting, has no
                // preference.
                if (!reply.isError())
                    take(key, settingValue(reply.value()));
            });
}

void DesktopAppearance::settingChanged(const QDBusMessage &change)
{
    const QVariantList arguments = change.arguments();
    // SettingChanged carries group, key and value; a change in any other group, or with another
    // argument count, is ignored.
    if (arguments.size() == 3 && arguments.at(0).toString() == appearanceGroup)
        take(arguments.at(1).toString(), settingValue(arguments.at(2)));
}

void DesktopAppearance::take(const QString &key, uint value)
{
    if (key == colorSchemeKey) {
        // Only the exact numbers of Dark and Light map to them; any other value reads as no
        // preference, just as an unanswered Read leaves it.
        m_colorScheme = value == uint(ColorScheme::Dark) ? ColorScheme::Dark
            : value == uint(ColorScheme::Light)          ? ColorScheme::Light
                                                         : ColorScheme::NoPreference;
    } else if (key == contrastKey) {
        // Only 1 sets high contrast; every other value clears it.
        m_highContrast = value == 1;
    } else {
        // Other keys of the appearance group leave the state as it was and emit nothing.
        return;
    }
    Q_EMIT changed();
}
