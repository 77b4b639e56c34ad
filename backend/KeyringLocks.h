#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// What the desktop's Secret Service tells of its locks, asked so that it never shows a prompt:
// whether a step with the entry of a service and key would need the user to unlock (or create)
// a keyring first. Desktops whose secrets live elsewhere (no Secret Service on the session bus)
// get Unknown.
namespace KeyringLocks {

enum class Access {
    Open,
    NeedsUser, // the step would show an unlock (or new keyring) prompt
    Unknown, // the Secret Service did not answer
};

// Whether the entry, where one is stored, sits in a locked collection. A read or removal of a
// locked entry whose unlock is dismissed finds "nothing", as if there were no entry.
QCoro::Task<Access> entryAccess(QString service, QString key);

// Whether storing the entry now would prompt: the entry or the default collection is locked, or
// there is no default collection yet.
QCoro::Task<Access> storeAccess(QString service, QString key);

} // namespace KeyringLocks
