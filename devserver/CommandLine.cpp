/*
 * Turns the server's argument list into ServerOptions, starting from the given defaults, or into a
 * CommandLineExit that carries text to print and an exit code. Options are declared on a
 * QCommandLineParser and parsed once. They are then checked in order: port, data folder,
 * publishable key, signing secret, the numeric limits and the redirect URLs. The first check that
 * fails ends parsing with code 2, and the half-filled options are dropped. Warnings about working
 * but unwise choices are appended only when the caller passes a list.
 */
#include "devserver/CommandLine.h"

#include <QCommandLineParser>
#include <QFile>
#include <QUrl>

namespace DevServer {

namespace {

// A whole number from min up, or nothing.
std::optional<qint64> parseCount(const QString &text, qint64 min)
{
    // toLongLong reports failure for empty, non-numeric or out-of-range text, and values below min
    // are refused as well: with min 1, "0", "-5" and "ten" all give nothing, while "30" gives 30.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < min)
        return std::nullopt;
    return value;
}

} // namespace

std::variant<ServerOptions, CommandLineExit>
parseCommandLine(const QStringList &arguments, const ServerOptions &defaults, QStringList *warnings)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Local development backend for stowy: auth, database and storage APIs on 127.0.0.1."));
    const QCommandLineOption help = parser.addHelpOption();
    // An option given a default value reads back that default when it is absent, so later checks
    // see the build's values unless overridden; the secret, secret-file, redirect and port-file
    // options have no default and read back empty.
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port to listen on; 0 picks a free one."),
                                  QStringLiteral("port"), QString::number(defaults.port));
    const QCommandLineOption data(QStringLiteral("data"),
                                  QStringLiteral("Folder for the database, objects and secrets."),
                                  QStringLiteral("dir"), defaults.dataDir);
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Add the demo user (demo@example.com) with "
                                                 "projects and a profile when missing."));
    const QCommandLineOption key(QStringLiteral("publishable-key"),
                                 QStringLiteral("Publishable key clients must send."),
                                 QStringLiteral("key"), defaults.publishableKey);
    const QCommandLineOption secret(
        QStringLiteral("jwt-secret"),
        QStringLiteral("Secret that signs access tokens (at least %1 characters). Other users "
                       "see it in the process list: prefer --jwt-secret-file or "
                       "STOWY_DEVSERVER_JWT_SECRET. Default: generated once per data folder.")
            .arg(ServerOptions::minSecretLength),
        QStringLiteral("secret"));
    const QCommandLineOption secretFile(
        QStringLiteral("jwt-secret-file"),
        QStringLiteral("Read the secret that signs access tokens from this file."),
        QStringLiteral("file"));
    const QCommandLineOption tokenLifetime(
        QStringLiteral("token-lifetime"), QStringLiteral("Seconds an access token lives."),
        QStringLiteral("seconds"), QString::number(defaults.tokenLifetime));
    const QCommandLineOption emailInterval(
        QStringLiteral("email-interval"),
        QStringLiteral("Seconds between two sign-in e-mails to one address."),
        QStringLiteral("seconds"), QString::number(defaults.emailInterval));
    const QCommandLineOption flowLifetime(
        QStringLiteral("flow-lifetime"),
        QStringLiteral("Seconds a code-exchange (PKCE) flow lives."), QStringLiteral("seconds"),
        QString::number(defaults.flowStateLifetime));
    const QCommandLineOption maxObjectSize(
        QStringLiteral("max-object-size"), QStringLiteral("Largest object accepted, in bytes."),
        QStringLiteral("bytes"), QString::number(defaults.maxObjectSize));
    const QCommandLineOption redirect(
        QStringLiteral("redirect-url"),
        QStringLiteral("A redirect URL sign-ins may return to (repeatable; replaces the default "
                       "stowy://login-callback)."),
        QStringLiteral("url"));
    const QCommandLineOption portFile(QStringLiteral("port-file"),
                                      QStringLiteral("Write the port to this file once listening."),
                                      QStringLiteral("file"));
    const QCommandLineOption logRequests(QStringLiteral("log-requests"),
                                         QStringLiteral("Print one line per request."));
    parser.addOptions({port, data, seed, key, secret, secretFile, tokenLifetime, emailInterval,
                       flowLifetime, maxObjectSize, redirect, portFile, logRequests});

    // Parser errors exit with code 2 and the parser's error text; a help request exits with 0 and
    // the help text.
    if (!parser.parse(arguments))
        return CommandLineExit {parser.errorText(), 2};
    if (parser.isSet(help))
        return CommandLineExit {parser.helpText(), 0};
    // Any positional word is refused, and only the first one is named in the message.
    if (!parser.positionalArguments().isEmpty())
        return CommandLineExit {
            QStringLiteral("Unexpected argument: ") + parser.positionalArguments().first(), 2};

    ServerOptions options = defaults;
    const auto usage = [](const QString &text) { return CommandLineExit {text, 2}; };

    // parseCount already rules out text and negatives, so only the upper bound is checked here:
    // "65536" is refused, and the cast below cannot wrap. Zero passes through.
    const auto portValue = parseCount(parser.value(port), 0);
    if (!portValue || *portValue > 65535)
        return usage(QStringLiteral("--port takes a number from 0 to 65535."));
    options.port = quint16(*portValue);

    options.dataDir = parser.value(data);
    if (options.dataDir.isEmpty())
        return usage(QStringLiteral("--data needs a folder."));
    options.seed = parser.isSet(seed);
    options.logRequests = parser.isSet(logRequests);
    options.publishableKey = parser.value(key);
    if (options.publishableKey.isEmpty())
        return usage(QStringLiteral("--publishable-key must not be empty."));

    // The environment variable is the weakest source: --jwt-secret replaces it, and so does
    // --jwt-secret-file. Giving both flags is refused before either one is read.
    QByteArray secretValue = qgetenv("STOWY_DEVSERVER_JWT_SECRET");
    if (parser.isSet(secret) && parser.isSet(secretFile))
        return usage(QStringLiteral("Give --jwt-secret or --jwt-secret-file, not both."));
    if (parser.isSet(secret)) {
        secretValue = parser.value(secret).toUtf8();
        // The warning is recorded only when a list was passed; the flag's value is used either
        // way.
        if (warnings) {
            warnings->append(QStringLiteral(
                "stowy-devserver: warning: other users of this machine can read --jwt-secret in "
                "the process list; use --jwt-secret-file or STOWY_DEVSERVER_JWT_SECRET"));
        }
    }
    if (parser.isSet(secretFile)) {
        QFile file(parser.value(secretFile));
        if (!file.open(QIODevice::ReadOnly))
            return usage(QStringLiteral("Cannot read the JWT secret file ") + file.fileName());
        // Surrounding whitespace, such as a trailing newline, is trimmed, so a file holding only
        // whitespace counts as empty.
        secretValue = file.readAll().trimmed();
        if (secretValue.isEmpty())
            return usage(QStringLiteral("The JWT secret file %1 is empty.").arg(file.fileName()));
    }
    // The length is counted in bytes of the UTF-8 text. An empty secret skips this check and is
    // stored empty.
    if (!secretValue.isEmpty() && secretValue.size() < ServerOptions::minSecretLength)
        return usage(QStringLiteral("The JWT secret needs at least %1 characters.")
                         .arg(ServerOptions::minSecretLength));
    options.jwtSecret = secretValue;

    // Each row ties an option to the field it fills and to its least allowed value; only the
    // e-mail interval may be zero. Because target is a reference, writing through the const row
    // still changes options.
    const struct
    {
        const QCommandLineOption &option;
        qint64 &target;
        qint64 min;
    } counts[] = {{tokenLifetime, options.tokenLifetime, 1},
                  {emailInterval, options.emailInterval, 0},
                  {flowLifetime, options.flowStateLifetime, 1},
                  {maxObjectSize, options.maxObjectSize, 1}};
    for (const auto &count : counts) {
        const auto value = parseCount(parser.value(count.option), count.min);
        // The message uses the option's first name, e.g. "--flow-lifetime takes a whole number of
        // at least 1."
        if (!value)
            return usage(QStringLiteral("--%1 takes a whole number of at least %2.")
                             .arg(count.option.names().first())
                             .arg(count.min));
        count.target = *value;
    }

    // Redirect URLs given on the command line replace the default list as a whole rather than
    // adding to it.
    if (parser.isSet(redirect)) {
        options.redirectUrls = parser.values(redirect);
        for (const QString &url : std::as_const(options.redirectUrls)) {
            const QUrl parsed(url, QUrl::StrictMode);
            if (!parsed.isValid() || parsed.scheme().isEmpty())
                return usage(QStringLiteral("--redirect-url needs an absolute URL: ") + url);
        }
    }
    // An unset --port-file leaves this empty.
    options.portFile = parser.value(portFile);
    return options;
}

} // namespace DevServer
