#pragma once

#include "handover/HandoverMessage.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <functional>

// The arguments of `stowy save`, read into the request it hands to the running app:
//   stowy save [--project TITLE-OR-ID] [--json] [--clipboard] PATH-OR-URL... | -
// Paths are made absolute against the working folder; "-" stands for the lines of standard
// input, one path or link each.
struct SaveCommandLine
{
    Q_DECLARE_TR_FUNCTIONS(SaveCommandLine)

public:
    Handover::SaveRequest request;
    bool json = false;
    bool help = false;
    // Set when the arguments are wrong: what is wrong.
    QString usageError;

    // arguments are those after "save"; readInput gives standard input, read once if "-" is.
    static SaveCommandLine parse(const QStringList &arguments, const QString &workingFolder,
                                 const std::function<QByteArray()> &readInput);
};

// An argument as the item it names: a web link is kept as its text, anything else is a file;
// relative paths are taken from workingFolder.
Handover::SaveItem itemFromArgument(const QString &argument, const QString &workingFolder);
