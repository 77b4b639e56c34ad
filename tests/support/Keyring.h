#pragma once

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>

namespace TestSupport {

// The login keyring of tests/support/with-keyring.sh. Locked, every step asks for an unlock
// prompt, which fails without a display: a keyring the user would not open. Both return whether
// the keyring did what was asked.
bool lockKeyring();
// Unlocks it with its password, as gnome-keyring's own unlock dialog would.
bool unlockKeyring();

// Stops the keyring daemon: the Secret Service is gone from the bus (which starts no other), as
// at a login before the keyring has started. True once the name has no owner.
bool stopKeyring();
// Starts a keyring daemon again, unlocked with the same password over the same keyring files:
// a keyring that answers late. True once it serves the Secret Service.
bool startKeyring();

// The keyring's prompter on the test's session bus, in place of the desktop's (gcr-prompter,
// which shows its dialogs on a display): the keyring daemon asks it for each unlock prompt over
// the same D-Bus exchange, and it answers every prompt as a user who dismisses it (Escape,
// Cancel). It counts the prompts it was asked to show.
class DismissingPrompter : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.keyring.internal.Prompter")

public:
    DismissingPrompter();
    ~DismissingPrompter() override;

    // Whether it serves the bus name the keyring daemon asks.
    bool isServing() const { return m_serving; }
    int prompts() const { return m_prompts; }

public Q_SLOTS:
    void BeginPrompting(const QDBusObjectPath &callback, const QDBusMessage &message);
    void PerformPrompt(const QDBusObjectPath &callback, const QString &type,
                       const QVariantMap &properties, const QString &exchange,
                       const QDBusMessage &message);
    void StopPrompting(const QDBusObjectPath &callback, const QDBusMessage &message);

private:
    // Calls the prompt's caller back once the call that asked has had its reply.
    void callBack(const QDBusMessage &asked, const QDBusObjectPath &callback, const QString &method,
                  const QVariantList &arguments);

    bool m_serving = false;
    int m_prompts = 0;
};

} // namespace TestSupport
