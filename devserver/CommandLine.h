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

// defaults carries the build's port and publishable key and the default data folder.
std::variant<ServerOptions, CommandLineExit> parseCommandLine(const QStringList &arguments,
                                                              const ServerOptions &defaults);

} // namespace DevServer
