/*
 * Carries saves from outside the notch (the channel's save requests and the tray's clipboard save)
 * into the notch's save run and reports back. save and saveClipboard both start the coroutine run
 * without awaiting it. run waits for the session, resolves the project, gathers the request's
 * items and the clipboard's, and names each one. It then hands them to the notch, either to ask
 * first or to save at once. A completion callback turns the notch's delivery outcomes into the
 * reply, matching them to the names by index, and ends the progress following.
 */
#include "handover/HandoverSaves.h"

#include "accounts/AuthManager.h"
#include "common/Log.h"
#include "notch/NotchViewModel.h"
#include "projects/ProjectMatch.h"
#include "projects/ProjectsStore.h"
#include "saving/LinkRecognition.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <memory>

namespace {

using Handover::ItemOutcome;

// The item as the user knows it: a file's path, a link, or the picture it was.
QString nameOf(const DroppedItem &item)
{
    // Anything neither a file nor a link is reported as the picture.
    if (const auto *file = std::get_if<DroppedFile>(&item))
        return file->url.toLocalFile();
    if (const auto *link = std::get_if<DroppedWebURL>(&item))
        return link->text;
    return QStringLiteral("picture");
}

// Only a failure carries a reason; saved and waiting items get an empty one.
ItemOutcome outcomeOf(const QString &name, const DeliveryOutcome &delivery)
{
    switch (delivery.result) {
    case DeliveryOutcome::Result::Saved:
        return {name, ItemOutcome::Result::Saved, {}};
    case DeliveryOutcome::Result::Waiting:
        return {name, ItemOutcome::Result::Waiting, {}};
    case DeliveryOutcome::Result::Failed:
        break;
    }
    return {name, ItemOutcome::Result::Failed, delivery.reason};
}

Handover::SaveReply refusal(const QString &why, bool usageError)
{
    return Handover::SaveReply{{}, why, usageError};
}

} // namespace

HandoverSaves::HandoverSaves(NotchViewModel *notch, AuthManager *auth, ProjectsStore *projects,
                             QObject *parent)
    : QObject(parent)
    , m_notch(notch)
    , m_auth(auth)
    , m_projects(projects)
{
}

void HandoverSaves::save(const Handover::SaveRequest &request, const Handover::Reply &reply,
                         const Handover::ProgressReport &progress)
{
    run(request, reply, progress);
}

void HandoverSaves::saveClipboard()
{
    run(Handover::SaveRequest{{}, {}, true, false}, {}, {});
}

void HandoverSaves::cancel()
{
    if (m_notch)
        m_notch->cancelSaving();
}

QList<DroppedItem> HandoverSaves::clipboardItems(const QMimeData *contents)
{
    // Files, links or a picture read from the clipboard win; plain text is looked at only when
    // none of these is there.
    if (QList<DroppedItem> items = readDroppedItems(contents); !items.isEmpty())
        return items;
    if (!contents || !contents->hasText())
        return {};
    const QString text = contents->text();
    // Overlong text is refused before any link is searched for in it.
    if (text.size() > DropLimits::maxLinkLength) {
        stowyLog(QStringLiteral("refused the clipboard's text: it is longer than %1 characters")
                     .arg(DropLimits::maxLinkLength));
        return {};
    }
    const std::optional<QString> link = extractLink(text);
    if (!link)
        return {};
    return {DroppedWebURL{*link}};
}

QCoro::Task<> HandoverSaves::run(Handover::SaveRequest request, Handover::Reply reply,
                                 Handover::ProgressReport progress)
{
    // After each co_await this object may have been destroyed, so members are touched only while
    // self still holds it.
    const QPointer<HandoverSaves> self(this);
    const auto answer = [&reply](const Handover::SaveReply &outcome) {
        if (reply)
            reply(outcome);
    };
    // A start that brings items waits for the stored session to be read.
    if (m_auth)
        co_await m_auth->startupFinished();
    if (!self || !m_notch || !m_auth || !m_projects)
        co_return;

    std::optional<QString> projectId;
    // A project is looked up only for a signed-in user; otherwise projectId stays empty and the
    // notch's own sign-in handling decides the outcome.
    if (!request.project.isEmpty() && m_auth->isSignedIn()) {
        co_await m_projects->load();
        if (!self || !m_notch || !m_projects)
            co_return;
        const ProjectMatch match = ProjectMatch::find(m_projects->projects(), request.project);
        // An unknown or ambiguous project refuses the whole request as the caller's fault, before
        // any item is tried.
        if (!match.project) {
            answer(refusal(match.explanation(request.project), true));
            co_return;
        }
        projectId = match.project->id;
    }

    QList<DroppedItem> items;
    for (const Handover::SaveItem &item : std::as_const(request.items))
        std::visit([&items](const auto &fileOrLink) { items.append(fileOrLink); }, item);
    if (request.clipboard) {
        const QList<DroppedItem> copied = clipboardItems(QGuiApplication::clipboard()->mimeData());
        // An empty clipboard refuses only when the request brought no items of its own; otherwise
        // those items are saved alone.
        if (copied.isEmpty() && items.isEmpty()) {
            answer(refusal(QCoreApplication::translate(
                               "HandoverSaves", "the clipboard holds no link, file or picture"),
                           false));
            co_return;
        }
        items += copied;
    }

    QStringList names;
    for (const DroppedItem &item : std::as_const(items))
        names.append(nameOf(item));
    // The run's progress, no more often than a terminal line needs it.
    std::shared_ptr<QMetaObject::Connection> following;
    if (progress) {
        auto lastSent = std::make_shared<QElapsedTimer>();
        // The connection sits in a shared pointer so that both finished and the not-started path
        // below can cut it.
        following = std::make_shared<QMetaObject::Connection>(connect(
            m_notch, &NotchViewModel::transferChanged, this, [notch = m_notch, progress, lastSent] {
                const TransferProgress transfer = notch->transfer();
                // A finished transfer always gets through the 200 ms limit. For example, after a
                // report at 0 ms, a change at 100 ms is dropped and one at 250 ms is sent, but the
                // final sent equals total goes out at once.
                const bool done = transfer.sentBytes() == transfer.totalBytes();
                if (!transfer.isKnown()
                    || (lastSent->isValid() && !done && !lastSent->hasExpired(200)))
                    return;
                lastSent->start();
                progress({transfer.sentBytes(), transfer.totalBytes()});
            }));
    }
    // finished copies names, reply and the connection, because it may run after this coroutine has
    // returned. A delivery beyond the names gets an empty name from value(i).
    auto finished = [names, reply, following](const QList<DeliveryOutcome> &deliveries) {
        if (following)
            QObject::disconnect(*following);
        Handover::SaveReply outcome;
        for (qsizetype i = 0; i < deliveries.size(); ++i)
            outcome.items.append(outcomeOf(names.value(i), deliveries.at(i)));
        if (reply)
            reply(outcome);
    };
    // Files the desktop opened with the app: nothing is sent before the user says Save.
    if (request.ask) {
        // The reply comes only through finished, once the notch's question has been answered.
        m_notch->askToSave(items, std::move(finished));
        co_return;
    }
    const bool started = m_notch->saveItems(items, projectId, std::move(finished));
    if (started)
        co_return;
    // No transfer will follow, so progress stops being followed.
    if (following)
        disconnect(*following);
    // Not signed in: the notch says so and the sign-in window opens, as for a drop.
    Handover::SaveReply outcome;
    for (const QString &name : std::as_const(names))
        outcome.items.append({name, ItemOutcome::Result::Failed, m_notch->phase().message()});
    answer(outcome);
}
