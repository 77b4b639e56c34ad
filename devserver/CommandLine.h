#pragma once

#include "devserver/ServerOptions.h"

#include <QStringList>
#include <variant>

namespace DevServer {

// The command line's outcome: options to start with, or a text to print and an exit code
// (help, version or a usage error).
struct CommandLineExit
{
    QString text;
    int exitCode = 0;
};

// defaults carries the build's port and publishable key and the default data folder. Lines to
// print before starting (options that work but are unwise) go to warnings.
std::variant<ServerOptions, CommandLineExit> parseCommandLine(const QStringList &arguments,
                                                              const ServerOptions &defaults,
                                                              QStringList *warnings = nullptr);

} // namespace DevServer
