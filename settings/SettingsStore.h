#pragma once

#include "settings/LoginItem.h"
#include "settings/NotchPosition.h"

#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <memory>

// The user's preferences. Every setter publishes its value, also an unchanged one, and then runs
// the field's change action: the four stored fields write the preferences store at once,
// launchAtLogin brings the login item in line.
class SettingsStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("SettingsStore is owned by the application")
    Q_PROPERTY(bool notchEnabled READ notchEnabled WRITE setNotchEnabled NOTIFY notchEnabledChanged)
    Q_PROPERTY(NotchPositions::NotchPosition notchPosition READ notchPosition WRITE setNotchPosition
                   NOTIFY notchPositionChanged)
    Q_PROPERTY(bool openAppAfterSave READ openAppAfterSave WRITE setOpenAppAfterSave NOTIFY
                   openAppAfterSaveChanged)
    Q_PROPERTY(
        bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(QStringList pinnedProjectIds READ pinnedProjectIds WRITE setPinnedProjectIds NOTIFY
                   pinnedProjectIdsChanged)

public:
    // Reads the preferences from defaults (taking ownership) and the login item's status.
    SettingsStore(std::unique_ptr<QSettings> defaults, LoginItem loginItem,
                  QObject *parent = nullptr);

    // The store of the running app: the per-user "stowy" preferences and autostart folder.
    static std::unique_ptr<SettingsStore> createDefault();

    bool notchEnabled() const { return m_notchEnabled; }
    NotchPosition notchPosition() const { return m_notchPosition; }
    bool openAppAfterSave() const { return m_openAppAfterSave; }
    bool launchAtLogin() const { return m_launchAtLogin; }
    QStringList pinnedProjectIds() const { return m_pinnedProjectIds; }

    void setNotchEnabled(bool enabled);
    void setNotchPosition(NotchPosition position);
    void setOpenAppAfterSave(bool open);
    void setLaunchAtLogin(bool launch);
    void setPinnedProjectIds(const QStringList &ids);

    // Pins id when it is not pinned, else unpins its first occurrence.
    Q_INVOKABLE void togglePin(const QString &id);
    Q_INVOKABLE bool isPinned(const QString &id) const { return m_pinnedProjectIds.contains(id); }
    void applyLaunchAtLogin(bool launch);

Q_SIGNALS:
    void notchEnabledChanged();
    void notchPositionChanged();
    void openAppAfterSaveChanged();
    void launchAtLoginChanged();
    void pinnedProjectIdsChanged();

private:
    // Before the first write to a file that was not read: moves it aside for a fresh one.
    void replaceUnsafeFile();

    std::unique_ptr<QSettings> m_defaults;
    bool m_unsafeFile = false;
    LoginItem m_loginItem;
    bool m_notchEnabled = true;
    NotchPosition m_notchPosition = NotchPosition::Centre;
    bool m_openAppAfterSave = false;
    bool m_launchAtLogin = false;
    QStringList m_pinnedProjectIds;
};
