#pragma once

#include <QString>

// The app's launch-at-login registration: an XDG autostart entry, stowy.desktop in the user's
// autostart folder. It counts as enabled when the entry is present and not hidden.
class LoginItem
{
public:
    enum class Status { Enabled, NotRegistered };

    // autostartDir defaults to $XDG_CONFIG_HOME/autostart; executable to the running binary.
    explicit LoginItem(QString autostartDir = defaultAutostartDir(),
                       QString executable = QString());

    Status status() const;
    // Each returns false and sets errorText when the entry cannot be written or removed.
    bool registerItem(QString *errorText);
    bool unregisterItem(QString *errorText);

    QString entryPath() const;
    // The argument the entry starts the app with, so that a start at login is told apart from
    // one by the user.
    static QString autostartArgument();
    static QString defaultAutostartDir();

private:
    QString m_autostartDir;
    QString m_executable;
};
