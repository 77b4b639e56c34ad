/*
 * Turns the arguments after `save` into a SaveCommandLine. Options set help, json, clipboard and
 * project on it, and any other argument becomes an item. Parsing returns at the first unknown
 * option or empty project with usageError set. Help then returns before standard input is read or
 * the items are checked. Standard input is read only when "-" was given, and each item ends up as
 * a web link or a local file URL.
 */
#include "cli/SaveCommandLine.h"

#include "saving/LinkRecognition.h"

#include <QDir>

// There are three cases. Whatever isWebLink accepts is kept, trimmed, as a link. A strictly valid
// file: URL is kept as given. Anything else is a path made absolute against workingFolder and
// cleaned: "../a.png" from /home/u/pics gives /home/u/a.png.
Handover::SaveItem itemFromArgument(const QString &argument, const QString &workingFolder)
{
    if (isWebLink(argument))
        return DroppedWebURL{argument.trimmed()};
    if (const QUrl url(argument, QUrl::StrictMode); url.isLocalFile())
        return DroppedFile{url};
    return DroppedFile{
        QUrl::fromLocalFile(QDir::cleanPath(QDir(workingFolder).absoluteFilePath(argument)))};
}

SaveCommandLine SaveCommandLine::parse(const QStringList &arguments, const QString &workingFolder,
                                       const std::function<QByteArray()> &readInput)
{
    SaveCommandLine line;
    QStringList items;
    bool optionsEnded = false;
    bool readsInput = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // After "--", anything counts as an item, so a file named "-x" can still be saved. The
        // lone "-" starts with '-' and so reaches its own branch below.
        if (optionsEnded || !argument.startsWith(u'-')) {
            items.append(argument);
        } else if (argument == QLatin1String("-")) {
            readsInput = true;
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            line.help = true;
        } else if (argument == QLatin1String("--json")) {
            line.json = true;
        } else if (argument == QLatin1String("--clipboard")) {
            line.request.clipboard = true;
        } else if (argument == QLatin1String("--project")
                   || argument.startsWith(QLatin1String("--project="))) {
            const qsizetype equals = argument.indexOf(u'=');
            // "--project=X" takes the text after the first '='. A bare "--project" consumes the
            // next argument; at the end of the list, value() gives an empty string, which the
            // check below refuses.
            line.request.project = equals >= 0 ? argument.mid(equals + 1) : arguments.value(++i);
            if (line.request.project.trimmed().isEmpty()) {
                line.usageError = tr("--project needs a project's title or id");
                return line;
            }
        } else {
            line.usageError = tr("unknown option %1").arg(argument);
            return line;
        }
    }
    if (line.help)
        return line;
    // Blank lines and surrounding spaces are dropped, so a trailing newline or "\r\n" endings add
    // no items.
    if (readsInput && readInput) {
        for (const QByteArray &input : readInput().split('\n')) {
            if (const QString text = QString::fromLocal8Bit(input).trimmed(); !text.isEmpty())
                items.append(text);
        }
    }
    // --clipboard alone is a complete request; without it, at least one item must have been named.
    if (items.isEmpty() && !line.request.clipboard) {
        line.usageError = readsInput ? tr("standard input named nothing to save")
                                     : tr("name a file or link to save");
        return line;
    }
    for (const QString &item : std::as_const(items))
        line.request.items.append(itemFromArgument(item, workingFolder));
    return line;
}
