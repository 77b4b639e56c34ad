#pragma once

#include "notch/DroppedItem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <variant>

// The messages that pass over the single-instance channel. Each is one JSON object on one line
// (compact JSON escapes line breaks inside texts), with a "type" that names what it is:
//   "open"    a later start's URLs, or with none its wish to be brought up
//   "save"    items to save through the running instance's save run: each a text, a file as
//             its encoded "file:" URL and a link as the text it was given as; with "ask", files
//             the desktop opened with the app, saved only once the user says so
//   "outcome" the running instance's answer to "save": how each item ended, or why none was tried
//   "progress" sent by the running instance before "outcome": how far the file it sends has got
//   "cancel"  sent after "save" by its sender: the save is to stop
// Whatever does not read as one of these, field types included, is refused whole.
namespace Handover {

// Largest message either side accepts, line break included.
constexpr qint64 maxMessageSize = 8 * 1024 * 1024;

struct OpenRequest
{
    QList<QUrl> urls;
    // The desktop's token for bringing a window to the front; may be empty.
    QByteArray activationToken;

    friend bool operator==(const OpenRequest &, const OpenRequest &) = default;
};

// A file or a link to save, as a drop's: a link stays the text it was given as.
using SaveItem = std::variant<DroppedFile, DroppedWebURL>;

struct SaveRequest
{
    // Files and links, in their order.
    QList<SaveItem> items;
    // A project's id or title; empty for none.
    QString project;
    // Save what the clipboard holds (after the items, if any).
    bool clipboard = false;
    // Files the desktop opened with the app ("Open with", a double-click where no other viewer
    // is installed): the user is asked before anything is sent. `stowy save` and the file
    // managers' "Send to stowy" say what they want and are not asked.
    bool ask = false;

    friend bool operator==(const SaveRequest &, const SaveRequest &) = default;

    // A request to save files, given as local file URLs.
    static SaveRequest ofFiles(const QList<QUrl> &files);
    // Files the app was opened with, as local file URLs: saved once the user says so.
    static SaveRequest ofOpenedFiles(const QList<QUrl> &files);
};

struct ItemOutcome
{
    enum class Result { Saved, Waiting, Failed };

    // The item as the user knows it: a path, a link, or "picture".
    QString item;
    Result result = Result::Saved;
    // Why it failed; empty otherwise.
    QString reason;

    friend bool operator==(const ItemOutcome &, const ItemOutcome &) = default;
};

struct SaveReply
{
    QList<ItemOutcome> items;
    // Set when nothing was tried: why not.
    QString refusal;
    // The refusal is the request's fault (an unknown or ambiguous project).
    bool usageError = false;

    friend bool operator==(const SaveReply &, const SaveReply &) = default;
};

// Bytes of the file being sent, out of its size.
struct SaveProgress
{
    qint64 sent = 0;
    qint64 total = 0;

    friend bool operator==(const SaveProgress &, const SaveProgress &) = default;
};

using Request = std::variant<OpenRequest, SaveRequest>;

// Answers one save request.
using Reply = std::function<void(const SaveReply &)>;
// Tells the sender of a save request how far it has got.
using ProgressReport = std::function<void(const SaveProgress &)>;

// Each message as one line, line break included.
QByteArray encode(const OpenRequest &request);
QByteArray encode(const SaveRequest &request);
QByteArray encode(const SaveReply &reply);
QByteArray encode(const SaveProgress &progress);
QByteArray encodeCancel();

// A request or reply from one line (with or without its line break); nothing when it is not
// one, and then why in error.
std::optional<Request> decodeRequest(const QByteArray &line, QString *error = nullptr);
std::optional<SaveReply> decodeReply(const QByteArray &line, QString *error = nullptr);
std::optional<SaveProgress> decodeProgress(const QByteArray &line);
bool isCancel(const QByteArray &line);

// "saved", "waiting" or "failed" (the texts on the wire and in the command's JSON lines).
QString resultName(ItemOutcome::Result result);

} // namespace Handover
