#include "cli/SaveCommand.h"

#include "app/Translations.h"
#include "cli/SaveCommandLine.h"
#include "cli/TerminalText.h"
#include "handover/SingleInstance.h"
#include "outbox/TransferProgress.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr char helpText[] = QT_TRANSLATE_NOOP(
    "SaveCommand", R"(Usage: stowy save [--project TITLE-OR-ID] [--json] PATH-OR-URL... | -
       stowy save [--project TITLE-OR-ID] [--json] --clipboard
Save files and links to stowy, as a drop on the notch saves them.

  PATH-OR-URL         an image or video file, or an http(s) link
  -                   read the paths and links from standard input, one per line
  --clipboard         save what the clipboard holds: a link (or the first link in copied
                      text), copied files, or a copied picture (saved as PNG)
  --project P         save into the project whose id is P, or whose title is P without
                      regard to case
  --json              print one JSON object per item: {"item", "result", "reason"}
  -h, --help          show this help and exit

The running stowy saves the items (one starts when none runs) and the notch shows it. Each
item ends "saved", "waiting" (kept to be tried again, as a drop's items are) or "failed:"
with the reason. On a terminal, how far a large file has got is shown on standard error.

Ctrl+C cancels the save, as the notch's cancel control does: the file being sent and the
items not yet sent are not saved ("failed: Cancelled"). A second Ctrl+C, or ending this
command in any other way, leaves stowy going on with the items it has accepted.

Exit status: 0 when all were saved or are waiting, 1 when any failed, 2 for wrong usage (an
unknown or ambiguous project included).
)");

enum ExitStatus { allSaved = 0, someFailed = 1, wrongUsage = 2 };

// How long a stowy started here may take to listen.
constexpr int startTimeoutMs = 30000;
constexpr int connectTimeoutMs = 1000;

// Messages may quote arguments and names: their controls are shown, not acted on.
void printError(const QString &message)
{
    std::fprintf(stderr, "stowy save: %s\n",
                 withVisibleControls(message).toLocal8Bit().constData());
}

void printLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool connectTo(QLocalSocket &socket, const QString &path)
{
    socket.connectToServer(path);
    return socket.waitForConnected(connectTimeoutMs);
}

// A stowy of its own, detached: it runs on after this command, and its log stays out of this
// command's output.
bool startInstance()
{
    QProcess app;
    app.setProgram(QCoreApplication::applicationFilePath());
    app.setStandardOutputFile(QProcess::nullDevice());
    app.setStandardErrorFile(QProcess::nullDevice());
    // A session of its own, so that closing this terminal leaves it running.
    app.setChildProcessModifier([] { ::setsid(); });
    return app.startDetached();
}

// Connected to the running stowy, after starting one when none runs.
bool reachInstance(QLocalSocket &socket)
{
    const SingleInstance channel(SingleInstance::defaultSocketDir());
    if (!channel.prepareSocketDir())
        return false;
    const QString path = channel.socketPath();
    if (connectTo(socket, path))
        return true;
    if (!startInstance())
        return false;
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!deadline.hasExpired()) {
        if (connectTo(socket, path))
            return true;
        QThread::msleep(100);
    }
    return false;
}

volatile std::sig_atomic_t interrupted = 0;

// The first Ctrl+C asks for the save to be cancelled; a second one ends the command at once.
void noteInterrupt(int)
{
    interrupted = 1;
    std::signal(SIGINT, SIG_DFL);
}

// Shows how far the file being sent has got, on one line that is rewritten.
class ProgressLine
{
public:
    explicit ProgressLine(bool shown)
        : m_shown(shown)
    {
    }
    ~ProgressLine() { clear(); }

    void show(const Handover::SaveProgress &progress)
    {
        if (!m_shown)
            return;
        const QString text = TransferProgress(progress.sent, progress.total).text();
        std::fprintf(stderr, "\rstowy save: %s\033[K", text.toLocal8Bit().constData());
        std::fflush(stderr);
        m_drawn = true;
    }

    void clear()
    {
        if (!m_drawn)
            return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_drawn = false;
    }

private:
    const bool m_shown;
    bool m_drawn = false;
};

// The answer to request, or nothing when stowy went away first. Progress on the way is shown on
// progressLine; a Ctrl+C meanwhile is passed on as a cancel.
std::optional<Handover::SaveReply>
exchange(QLocalSocket &socket, const Handover::SaveRequest &request, ProgressLine &progressLine)
{
    socket.write(Handover::encode(request));
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) { }
    std::signal(SIGINT, noteInterrupt);
    bool cancelSent = false;
    // A save takes as long as its uploads: there is no time limit here.
    QByteArray line;
    while (socket.bytesAvailable() <= Handover::maxMessageSize) {
        if (interrupted && !cancelSent) {
            socket.write(Handover::encodeCancel());
            socket.flush();
            cancelSent = true;
        }
        if (socket.canReadLine()) {
            line = socket.readLine();
            if (const auto progress = Handover::decodeProgress(line)) {
                progressLine.show(*progress);
                line.clear();
                continue;
            }
            break;
        }
        if (socket.state() != QLocalSocket::ConnectedState)
            break;
        socket.waitForReadyRead(100);
    }
    std::signal(SIGINT, SIG_DFL);
    progressLine.clear();
    if (line.isEmpty())
        return std::nullopt;
    QString why;
    std::optional<Handover::SaveReply> reply = Handover::decodeReply(line, &why);
    if (!reply)
        printError(QCoreApplication::translate("SaveCommand",
                                               "stowy answered with something unreadable (%1)")
                       .arg(why));
    return reply;
}

// An item's result in the user's language; --json keeps the names scripts read.
QString resultText(Handover::ItemOutcome::Result result)
{
    switch (result) {
    case Handover::ItemOutcome::Result::Saved:
        return QCoreApplication::translate("SaveCommand", "saved");
    case Handover::ItemOutcome::Result::Waiting:
        return QCoreApplication::translate("SaveCommand", "waiting");
    case Handover::ItemOutcome::Result::Failed:
        break;
    }
    return QCoreApplication::translate("SaveCommand", "failed");
}

// Names and reasons are written with their control characters escaped, whether the line goes to
// a terminal or not: what goes to a file or a pipe reaches a terminal often enough (cat, less,
// tee), and each item stays one line. Scripts that need names exactly read --json, whose
// escapes read back as the characters they stand for.
QByteArray describe(const Handover::ItemOutcome &outcome, bool json)
{
    if (json) {
        QJsonObject object{{QStringLiteral("item"), outcome.item},
                           {QStringLiteral("result"), Handover::resultName(outcome.result)}};
        if (!outcome.reason.isEmpty())
            object.insert(QStringLiteral("reason"), outcome.reason);
        return jsonWithVisibleControls(
                   QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)))
            .toUtf8();
    }
    QString text = outcome.item + QStringLiteral(": ") + resultText(outcome.result);
    if (outcome.result == Handover::ItemOutcome::Result::Failed)
        text += QStringLiteral(": ") + outcome.reason;
    return withVisibleControls(text).toLocal8Bit();
}

} // namespace

bool isSaveCommand(int argc, char **argv)
{
    return argc >= 2 && std::strcmp(argv[1], "save") == 0;
}

int runSaveCommand(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Translations::install(&app);
    const SaveCommandLine line
        = SaveCommandLine::parse(QCoreApplication::arguments().mid(2), QDir::currentPath(), [] {
              QFile input;
              return input.open(stdin, QIODevice::ReadOnly) ? input.readAll() : QByteArray();
          });
    if (line.help) {
        std::fputs(QCoreApplication::translate("SaveCommand", helpText).toLocal8Bit().constData(),
                   stdout);
        return allSaved;
    }
    if (!line.usageError.isEmpty()) {
        printError(line.usageError);
        std::fprintf(stderr, "%s\n",
                     QCoreApplication::translate("SaveCommand", "Try 'stowy save --help'.")
                         .toLocal8Bit()
                         .constData());
        return wrongUsage;
    }

    QLocalSocket socket;
    if (!reachInstance(socket)) {
        printError(QCoreApplication::translate("SaveCommand", "cannot reach stowy, nor start it"));
        return someFailed;
    }
    ProgressLine progress(!line.json && ::isatty(STDERR_FILENO));
    const std::optional<Handover::SaveReply> reply = exchange(socket, line.request, progress);
    if (!reply) {
        printError(QCoreApplication::translate("SaveCommand", "stowy ended before it answered"));
        return someFailed;
    }
    if (!reply->refusal.isEmpty()) {
        printError(reply->refusal);
        return reply->usageError ? wrongUsage : someFailed;
    }
    int status = allSaved;
    for (const Handover::ItemOutcome &outcome : reply->items) {
        printLine(describe(outcome, line.json));
        if (outcome.result == Handover::ItemOutcome::Result::Failed)
            status = someFailed;
    }
    return status;
}
