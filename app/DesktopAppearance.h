#pragma once

#include <QObject>
#include <QString>

class QDBusMessage;

// What the desktop asks of the app's looks: a light or dark colour scheme and high contrast, as
// its settings portal (org.freedesktop.appearance) publishes them, read at start and followed
// as the user changes them. Without a portal there is no preference. Every read emits changed,
// also when the values stay the same.
class DesktopAppearance : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ColorScheme colorScheme READ colorScheme NOTIFY changed)
    Q_PROPERTY(bool highContrast READ highContrast NOTIFY changed)

public:
    // The portal's own values for "color-scheme".
    enum class ColorScheme { NoPreference = 0, Dark = 1, Light = 2 };
    Q_ENUM(ColorScheme)

    explicit DesktopAppearance(QObject *parent = nullptr);

    // Asks the portal for the current values and follows its changes from then on.
    void start();

    ColorScheme colorScheme() const { return m_colorScheme; }
    bool highContrast() const { return m_highContrast; }

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void settingChanged(const QDBusMessage &change);

private:
    void read(const QString &key);
    void take(const QString &key, uint value);

    ColorScheme m_colorScheme = ColorScheme::NoPreference;
    bool m_highContrast = false;
};
