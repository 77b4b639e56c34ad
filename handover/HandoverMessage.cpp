/*
 * Reads and writes the one-line JSON messages of the handover channel. There are open and save
 * requests, the save outcome reply, progress reports and a cancel. Each encoder writes a compact
 * object with a "type" member plus a trailing newline, and leaves out empty or false fields. The
 * decoders read those members back with the same defaults. Every reading helper throws the local
 * Unreadable on any size, syntax, type or value problem. The public decoders catch it and return
 * an empty optional or false, passing the reason out through the optional error pointer where one
 * is taken.
 */
#include "handover/HandoverMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace Handover {

namespace {

const QString typeKey = QStringLiteral("type");

// A message that fails to read; its text says why.
struct Unreadable
{
    QString why;
};

// The compact form has no line breaks of its own, so the added "\n" ends exactly one message.
QByteArray line(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QString urlText(const QUrl &url)
{
    return QString::fromUtf8(url.toEncoded());
}

QJsonArray urlTexts(const QList<QUrl> &urls)
{
    QJsonArray texts;
    for (const QUrl &url : urls)
        texts.append(urlText(url));
    return texts;
}

QJsonArray itemTexts(const QList<SaveItem> &items)
{
    QJsonArray texts;
    for (const SaveItem &item : items) {
        if (const auto *file = std::get_if<DroppedFile>(&item))
            texts.append(urlText(file->url));
        else
            texts.append(std::get<DroppedWebURL>(item).text);
    }
    return texts;
}

QJsonObject readObject(QByteArray text)
{
    // The size is checked before parsing, so an oversized message is never parsed. The single
    // trailing newline written by line is then dropped.
    if (text.size() > maxMessageSize)
        throw Unreadable{QStringLiteral("larger than %1 bytes").arg(maxMessageSize)};
    if (text.endsWith('\n'))
        text.chop(1);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        throw Unreadable{QStringLiteral("not JSON (%1)").arg(error.errorString())};
    if (!document.isObject())
        throw Unreadable{QStringLiteral("not a JSON object")};
    return document.object();
}

// The member key of object, which must be of kind type when present; fallback when absent.
QJsonValue member(const QJsonObject &object, const QString &key, QJsonValue::Type type,
                  const QJsonValue &fallback)
{
    // A missing key gives the fallback, so omitted optional fields decode to their defaults. A key
    // that is present but of another JSON type is an error, not a fallback.
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return fallback;
    if (value.type() != type)
        throw Unreadable{QStringLiteral("\"%1\" has the wrong type").arg(key)};
    return value;
}

QString text(const QJsonObject &object, const QString &key)
{
    return member(object, key, QJsonValue::String, QString()).toString();
}

// The texts of a list of absolute URLs, each with a scheme.
QStringList urlList(const QJsonObject &object, const QString &key)
{
    QStringList texts;
    // A missing list counts as empty. Each entry must be a string that parses in strict mode and
    // has a scheme, so a bare path such as "/tmp/x" is refused.
    for (const QJsonValue &value : member(object, key, QJsonValue::Array, QJsonArray()).toArray()) {
        const QUrl url(value.toString(), QUrl::StrictMode);
        if (!value.isString() || !url.isValid() || url.scheme().isEmpty())
            throw Unreadable{QStringLiteral("\"%1\" holds something that is no URL").arg(key)};
        texts.append(value.toString());
    }
    return texts;
}

QList<QUrl> urls(const QJsonObject &object, const QString &key)
{
    QList<QUrl> urls;
    // In the form the channel writes it: QUrl keeps a fragment's stray "#" as read but writes it
    // as "%23", which it then reads as another URL.
    for (const QString &text : urlList(object, key))
        urls.append(QUrl::fromEncoded(QUrl(text, QUrl::StrictMode).toEncoded(), QUrl::StrictMode));
    return urls;
}

// A "file:" URL is a file; any other URL a link, kept as written.
QList<SaveItem> items(const QJsonObject &object, const QString &key)
{
    QList<SaveItem> items;
    for (const QString &text : urlList(object, key)) {
        // The text is kept exactly as received for links, while a file is kept as a parsed QUrl.
        if (const QUrl url(text, QUrl::StrictMode); url.isLocalFile())
            items.append(DroppedFile{url});
        else
            items.append(DroppedWebURL{text});
    }
    return items;
}

OpenRequest readOpen(const QJsonObject &object)
{
    OpenRequest request{urls(object, QStringLiteral("urls")),
                        text(object, QStringLiteral("activation-token")).toUtf8()};
    // The token is read as text and kept as UTF-8 bytes. A line break anywhere in it makes the
    // whole open request unreadable.
    if (request.activationToken.contains('\n'))
        throw Unreadable{QStringLiteral("the activation token holds a line break")};
    return request;
}

SaveRequest readSave(const QJsonObject &object)
{
    SaveRequest request{
        items(object, QStringLiteral("items")), text(object, QStringLiteral("project")),
        member(object, QStringLiteral("clipboard"), QJsonValue::Bool, false).toBool(),
        member(object, QStringLiteral("ask"), QJsonValue::Bool, false).toBool()};
    // An empty item list is valid only when the clipboard is to be saved.
    if (request.items.isEmpty() && !request.clipboard)
        throw Unreadable{QStringLiteral("a save without items")};
    return request;
}

ItemOutcome readOutcome(const QJsonValue &value)
{
    if (!value.isObject())
        throw Unreadable{QStringLiteral("an item's outcome is not an object")};
    const QJsonObject object = value.toObject();
    ItemOutcome outcome{text(object, QStringLiteral("item")), ItemOutcome::Result::Saved,
                        text(object, QStringLiteral("reason"))};
    // A missing "result" reads as empty text, which matches none of the three names. That outcome
    // is refused rather than counted as saved.
    const QString result = text(object, QStringLiteral("result"));
    for (auto candidate :
         {ItemOutcome::Result::Saved, ItemOutcome::Result::Waiting, ItemOutcome::Result::Failed}) {
        if (result == resultName(candidate)) {
            outcome.result = candidate;
            return outcome;
        }
    }
    throw Unreadable{QStringLiteral("an item's result is unknown")};
}

} // namespace

SaveRequest SaveRequest::ofFiles(const QList<QUrl> &files)
{
    SaveRequest request;
    for (const QUrl &file : files)
        request.items.append(DroppedFile{file});
    return request;
}

// This is the same request as ofFiles, but with "ask" set.
SaveRequest SaveRequest::ofOpenedFiles(const QList<QUrl> &files)
{
    SaveRequest request = ofFiles(files);
    request.ask = true;
    return request;
}

QString resultName(ItemOutcome::Result result)
{
    // Failed breaks out to the shared return, so an out-of-range value is also named "failed".
    switch (result) {
    case ItemOutcome::Result::Saved:
        return QStringLiteral("saved");
    case ItemOutcome::Result::Waiting:
        return QStringLiteral("waiting");
    case ItemOutcome::Result::Failed:
        break;
    }
    return QStringLiteral("failed");
}

QByteArray encode(const OpenRequest &request)
{
    QJsonObject object{{typeKey, QStringLiteral("open")},
                       {QStringLiteral("urls"), urlTexts(request.urls)}};
    // The activation token is written only when present, and readOpen reads its absence as an
    // empty token.
    if (!request.activationToken.isEmpty())
        object.insert(QStringLiteral("activation-token"),
                      QString::fromUtf8(request.activationToken));
    return line(object);
}

QByteArray encode(const SaveRequest &request)
{
    QJsonObject object{{typeKey, QStringLiteral("save")},
                       {QStringLiteral("items"), itemTexts(request.items)}};
    if (!request.project.isEmpty())
        object.insert(QStringLiteral("project"), request.project);
    if (request.clipboard)
        object.insert(QStringLiteral("clipboard"), true);
    if (request.ask)
        object.insert(QStringLiteral("ask"), true);
    return line(object);
}

QByteArray encode(const SaveReply &reply)
{
    QJsonArray items;
    for (const ItemOutcome &outcome : reply.items) {
        QJsonObject item{{QStringLiteral("item"), outcome.item},
                         {QStringLiteral("result"), resultName(outcome.result)}};
        if (!outcome.reason.isEmpty())
            item.insert(QStringLiteral("reason"), outcome.reason);
        items.append(item);
    }
    QJsonObject object{{typeKey, QStringLiteral("outcome")}, {QStringLiteral("items"), items}};
    if (!reply.refusal.isEmpty())
        object.insert(QStringLiteral("refusal"), reply.refusal);
    if (reply.usageError)
        object.insert(QStringLiteral("usage-error"), true);
    return line(object);
}

QByteArray encode(const SaveProgress &progress)
{
    // JSON numbers are doubles, so the byte counts are sent as doubles and decodeProgress
    // truncates them back to qint64.
    return line(QJsonObject{{typeKey, QStringLiteral("progress")},
                            {QStringLiteral("sent"), double(progress.sent)},
                            {QStringLiteral("total"), double(progress.total)}});
}

QByteArray encodeCancel()
{
    return line(QJsonObject{{typeKey, QStringLiteral("cancel")}});
}

std::optional<SaveProgress> decodeProgress(const QByteArray &message)
{
    try {
        const QJsonObject object = readObject(message);
        if (text(object, typeKey) != QLatin1String("progress"))
            return std::nullopt;
        // A missing count reads as 0. A count that is not a number makes the whole message
        // unreadable.
        const auto count = [&object](const QString &key) {
            return qint64(member(object, key, QJsonValue::Double, 0.0).toDouble());
        };
        return SaveProgress{count(QStringLiteral("sent")), count(QStringLiteral("total"))};
    } catch (const Unreadable &) {
    }
    // Any other message type, as well as unreadable text, gives an empty optional.
    return std::nullopt;
}

bool isCancel(const QByteArray &message)
{
    try {
        return text(readObject(message), typeKey) == QLatin1String("cancel");
    } catch (const Unreadable &) {
    }
    return false;
}

std::optional<Request> decodeRequest(const QByteArray &message, QString *error)
{
    try {
        const QJsonObject object = readObject(message);
        // A missing or non-text "type" gives an empty or failing read, which ends as "no request
        // type" or a wrong-type error.
        const QString type = text(object, typeKey);
        if (type == QLatin1String("open"))
            return readOpen(object);
        if (type == QLatin1String("save"))
            return readSave(object);
        throw Unreadable{QStringLiteral("no request type")};
    } catch (const Unreadable &unreadable) {
        if (error)
            *error = unreadable.why;
    }
    return std::nullopt;
}

std::optional<SaveReply> decodeReply(const QByteArray &message, QString *error)
{
    try {
        const QJsonObject object = readObject(message);
        if (text(object, typeKey) != QLatin1String("outcome"))
            throw Unreadable{QStringLiteral("not an outcome")};
        SaveReply reply;
        // Each entry must be a valid outcome object. A single bad entry makes the whole reply
        // unreadable.
        for (const QJsonValue &item :
             member(object, QStringLiteral("items"), QJsonValue::Array, QJsonArray()).toArray())
            reply.items.append(readOutcome(item));
        reply.refusal = text(object, QStringLiteral("refusal"));
        reply.usageError
            = member(object, QStringLiteral("usage-error"), QJsonValue::Bool, false).toBool();
        return reply;
    } catch (const Unreadable &unreadable) {
        if (error)
            *error = unreadable.why;
    }
    return std::nullopt;
}

} // namespace Handover
