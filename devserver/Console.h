#pragma once

#include <QString>

namespace DevServer {

// The server's console: standard output, a line at a time. Only what a developer needs goes
// here; secrets never do, except in the sign-in e-mails (see Mailbox).
void printLine(const QString &line);

} // namespace DevServer
