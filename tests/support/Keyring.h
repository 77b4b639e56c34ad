#pragma once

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

} // namespace TestSupport
