#include "notch/NotchViewModel.h"

#include "accounts/AuthManager.h"
#include "notch/ZoneDropView.h"
#include "outbox/Outbox.h"
#include "outbox/SaveRemoval.h"
#include "saving/FileReadError.h"
#include "saving/LinkRecognition.h"
#include "saving/LocalFile.h"
#include "saving/MediaType.h"
#include "saving/RemoteFile.h"
#include "saving/StowyClient.h"
#include "saving/StowyError.h"

#include <QCoro/QCoroFuture>
#include <QLocale>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The save client went away while a run was going on (only at exit).
class SaveClientGone : public std::exception
{
public:
    const char *what() const noexcept override { return "the save client is gone"; }
};

StowyClient *require(const QPointer<StowyClient> &client)
{
    if (!client)
        throw SaveClientGone();
    return client;
}

// image as PNG, converted on a worker thread: a large photo takes seconds. A picture that cannot
// be decoded is not something the app can save.
QCoro::Task<QByteArray> pngOf(DroppedImage image)
{
    // Made outside the co_await: g++ 12 destroys temporaries of an awaited expression twice.
    QFuture<std::optional<QByteArray>> conversion
        = QtConcurrent::run([image = std::move(image)] { return image.toPng(); });
    const std::optional<QByteArray> png = co_await conversion;
    if (!png)
        throw StowyError(StowyError::Code::unsupported);
    co_return *png;
}

// Copies of files from remote places, each in a folder of its own (two may share a name); they
// go with the list.
using RemoteCopies = std::vector<std::unique_ptr<QTemporaryDir>>;

// The local file URL of a dropped file: its own, or that of a copy, added to copies, of a file
// in a remote place.
QCoro::Task<QUrl> localFileOf(QUrl url, RemoteCopies &copies)
{
    if (url.isLocalFile())
        co_return url;
    auto folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid())
        throw FileReadError(
            url.fileName(),
            QCoreApplication::translate("FileReadError", "no folder for a copy can be made"));
    const QString path = folder->path();
    copies.push_back(std::move(folder));
    QCoro::Task<QString> fetching
        = RemoteFile::fetch(std::move(url), path, StowyClient::uploadLimitBytes);
    co_return QUrl::fromLocalFile(co_await fetching);
}

// What a user reads about an item that failed for exception.
QString reasonOf(const std::exception_ptr &exception)
{
    try {
        std::rethrow_exception(exception);
    } catch (const FileReadError &error) {
        return error.description();
    } catch (const StowyError &error) {
        return error.description();
    } catch (...) {
    }
    return StowyError(StowyError::Code::unsupported).description();
}

// The outcome of a run that left items waiting: what was saved, what waits, what failed.
QString waitingMessage(int saved, int failed, int waiting, bool offline)
{
    if (saved == 0 && failed == 0)
        return offline ? NotchViewModel::tr("Waiting for the network")
                       : NotchViewModel::tr("Waiting to upload");
    QStringList parts;
    if (saved > 0)
        parts.append(NotchViewModel::tr("Saved %n", nullptr, saved));
    parts.append(NotchViewModel::tr("%n waiting", nullptr, waiting));
    if (failed > 0)
        parts.append(NotchViewModel::tr("%n failed", nullptr, failed));
    return parts.join(QStringLiteral(", "));
}

QString outcomeMessage(int saved, int failed)
{
    if (failed == 0 && saved == 1)
        return NotchViewModel::tr("Saved to stowy");
    if (failed == 0)
        return NotchViewModel::tr("Saved %n to stowy", nullptr, saved);
    if (saved == 0)
        return NotchViewModel::tr("Couldn't save");
    return NotchViewModel::tr("Saved %1, %n failed", nullptr, failed)
        .arg(QLocale().toString(saved));
}

// What the user knows an item by in a question: a file's name, a link as given.
QString shownName(const DroppedItem &item)
{
    if (const auto *file = std::get_if<DroppedFile>(&item))
        return file->url.fileName();
    if (const auto *link = std::get_if<DroppedWebURL>(&item))
        return link->text;
    return std::get<DroppedImage>(item).filename;
}

// What the card says once a drop has been taken back.
Phase undoPhase(const RemovalOutcome &outcome)
{
    const int notRemoved = outcome.failed + outcome.waiting;
    if (notRemoved == 0)
        return Phase::success(NotchViewModel::tr("Removed"));
    if (outcome.removed == 0)
        return Phase::failure(NotchViewModel::tr("Couldn't remove")).withDetail(outcome.reason);
    return Phase::success(NotchViewModel::tr("Removed %1, %n failed", nullptr, notRemoved)
                              .arg(QLocale().toString(outcome.removed)))
        .withDetail(outcome.reason);
}

} // namespace

NotchViewModel::NotchViewModel(StowyClient *client, AuthManager *auth, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_auth(auth)
{
    m_collapseTimer.setSingleShot(true);
    m_collapseTimer.setTimerType(Qt::PreciseTimer);
    m_collapseTimer.setInterval(collapseDelay);
    connect(&m_collapseTimer, &QTimer::timeout, this, &NotchViewModel::collapseIfInactive);

    m_resetTimer.setSingleShot(true);
    m_resetTimer.setTimerType(Qt::PreciseTimer);
    m_resetTimer.setInterval(resetDelay);
    connect(&m_resetTimer, &QTimer::timeout, this, &NotchViewModel::returnToIdleIfAway);

    m_undoTimer.setSingleShot(true);
    m_undoTimer.setInterval(undoWindow);
    connect(&m_undoTimer, &QTimer::timeout, this, &NotchViewModel::withdrawUndo);
    // The offer ends with the outcome it belongs to.
    connect(this, &NotchViewModel::phaseChanged, this, [this] {
        if (!showsOutcome() && !m_undoEntryIds.isEmpty())
            withdrawUndo();
    });
}

void NotchViewModel::setRemoval(SaveRemoval *removal)
{
    m_removal = removal;
}

bool NotchViewModel::canUndo() const
{
    return m_removal && !m_undoEntryIds.isEmpty() && m_undoTimer.isActive() && showsOutcome();
}

void NotchViewModel::offerUndo(QList<qint64> entryIds)
{
    m_undoEntryIds = std::move(entryIds);
    m_undoTimer.start();
    Q_EMIT canUndoChanged();
}

void NotchViewModel::withdrawUndo()
{
    m_undoEntryIds.clear();
    m_undoTimer.stop();
    Q_EMIT canUndoChanged();
}

void NotchViewModel::undo()
{
    if (!canUndo())
        return;
    QList<qint64> entryIds = m_undoEntryIds;
    withdrawUndo();
    takeBack(std::move(entryIds));
}

QCoro::Task<> NotchViewModel::takeBack(QList<qint64> entryIds)
{
    const QPointer<NotchViewModel> self(this);
    m_resetTimer.stop();
    m_resetHeldByPointer = false;
    setPhase(Phase::working(tr("Removing…")));
    QCoro::Task<RemovalOutcome> removing = m_removal->undoDrop(std::move(entryIds));
    const RemovalOutcome outcome = co_await removing;
    if (!self)
        co_return;
    setPhase(undoPhase(outcome));
    scheduleReset();
}

void NotchViewModel::setShowSignIn(std::function<void()> showSignIn)
{
    m_showSignIn = std::move(showSignIn);
}

void NotchViewModel::setOutbox(Outbox *outbox)
{
    m_outbox = outbox;
    if (!outbox)
        return;
    connect(outbox, &Outbox::uploadProgressed, this, [this](qint64 id, qint64 sent, qint64 total) {
        if (m_delivering == id)
            setTransfer(TransferProgress(sent, total));
    });
}

void NotchViewModel::setTransfer(const TransferProgress &transfer)
{
    if (m_transfer == transfer)
        return;
    m_transfer = transfer;
    Q_EMIT transferChanged();
}

void NotchViewModel::setCanCancel(bool canCancel)
{
    if (m_canCancel == canCancel)
        return;
    m_canCancel = canCancel;
    Q_EMIT canCancelChanged();
}

void NotchViewModel::cancelSaving()
{
    if (!m_canCancel || !m_outbox)
        return;
    m_runCancelled = true;
    setCanCancel(false);
    m_outbox->cancelSending();
}

void NotchViewModel::setOpenAppAfterSave(std::function<bool()> isOn,
                                         std::function<void()> openWebApp)
{
    m_openAppAfterSaveIsOn = std::move(isOn);
    m_openWebApp = std::move(openWebApp);
}

void NotchViewModel::setPhase(const Phase &phase)
{
    m_phase = phase;
    Q_EMIT phaseChanged();
    applyExpansionRule();
}

void NotchViewModel::setIsHovering(bool hovering)
{
    m_isHovering = hovering;
    Q_EMIT isHoveringChanged();
    applyExpansionRule();
    resumeResetWhenAway();
}

void NotchViewModel::setIsTargeted(bool targeted)
{
    m_isTargeted = targeted;
    Q_EMIT isTargetedChanged();
    // A drag that comes while an outcome shows brings the next drop: the message has been seen,
    // and the drop invitation or the chips come back at once.
    if (targeted && showsOutcome()) {
        m_resetTimer.stop();
        m_resetHeldByPointer = false;
        setPhase(Phase::idle());
        return;
    }
    applyExpansionRule();
    resumeResetWhenAway();
}

void NotchViewModel::setCompactSize(const QSizeF &size)
{
    if (m_compactSize == size)
        return;
    m_compactSize = size;
    Q_EMIT compactSizeChanged();
}

void NotchViewModel::setTargetedZoneId(std::optional<QString> id)
{
    if (m_targetedZoneId == id)
        return;
    m_targetedZoneId = std::move(id);
    Q_EMIT targetedZoneIdChanged();
}

void NotchViewModel::setIsExpanded(bool expanded)
{
    if (m_isExpanded == expanded)
        return;
    m_isExpanded = expanded;
    Q_EMIT isExpandedChanged();
}

bool NotchViewModel::showsOutcome() const
{
    const Phase::Kind kind = m_phase.kind();
    return kind == Phase::Kind::Success || kind == Phase::Kind::Failure
        || kind == Phase::Kind::Waiting;
}

bool NotchViewModel::isActive() const
{
    return m_phase.kind() != Phase::Kind::Idle || m_isHovering || m_isTargeted
        || !m_asked.isEmpty();
}

// Expands at once when anything goes on; collapses a moment after everything has stopped, so
// that a drag moving from the notch's body onto a zone chip does not shrink it in between.
void NotchViewModel::applyExpansionRule()
{
    if (isActive()) {
        m_collapseTimer.stop();
        setIsExpanded(true);
    } else if (m_isExpanded && !m_collapseTimer.isActive()) {
        m_collapseTimer.start();
    }
}

void NotchViewModel::collapseIfInactive()
{
    if (!isActive())
        setIsExpanded(false);
}

void NotchViewModel::scheduleReset()
{
    m_resetHeldByPointer = false;
    m_resetTimer.start();
}

// A message stays while the pointer or a drag is on the notch, and goes once both have left.
void NotchViewModel::returnToIdleIfAway()
{
    if (m_isHovering || m_isTargeted) {
        m_resetHeldByPointer = true;
        return;
    }
    setPhase(Phase::idle());
}

void NotchViewModel::resumeResetWhenAway()
{
    if (m_resetHeldByPointer && !m_isHovering && !m_isTargeted
        && m_phase.kind() != Phase::Kind::Idle)
        scheduleReset();
}

bool NotchViewModel::handleDrop(const QList<DroppedItem> &items,
                                const std::optional<QString> &projectId)
{
    return saveItems(items, projectId, {});
}

bool NotchViewModel::saveItems(const QList<DroppedItem> &items,
                               const std::optional<QString> &projectId, RunOutcome whenFinished)
{
    if (items.isEmpty())
        return false;
    if (!m_auth || !m_auth->session()) {
        if (m_showSignIn)
            m_showSignIn();
        setPhase(Phase::failure(tr("Sign in to stowy first")));
        scheduleReset();
        return false;
    }
    m_resetTimer.stop();
    m_resetHeldByPointer = false;
    // The run starts once the drop has been answered.
    QMetaObject::invokeMethod(
        this,
        [this, items, projectId, whenFinished = std::move(whenFinished)] {
            saveAll(items, projectId, whenFinished);
        },
        Qt::QueuedConnection);
    return true;
}

void NotchViewModel::askToSave(const QList<DroppedItem> &items, RunOutcome whenFinished)
{
    if (items.isEmpty())
        return;
    m_asked.append({items, std::move(whenFinished)});
    Q_EMIT questionChanged();
    applyExpansionRule();
}

QString NotchViewModel::question() const
{
    qsizetype count = 0;
    for (const AskedSave &asked : m_asked)
        count += asked.items.size();
    if (count == 0)
        return {};
    if (count == 1)
        return tr("Save %1 to stowy?").arg(shownName(m_asked.constFirst().items.constFirst()));
    return tr("Save %n files to stowy?", nullptr, int(count));
}

void NotchViewModel::saveAsked()
{
    if (m_asked.isEmpty())
        return;
    const QList<AskedSave> asked = std::exchange(m_asked, {});
    Q_EMIT questionChanged();
    QList<DroppedItem> items;
    for (const AskedSave &group : asked)
        items += group.items;
    // One run for all of them; each group hears of its own items.
    const auto tellEach = [asked](const QList<DeliveryOutcome> &outcomes) {
        qsizetype first = 0;
        for (const AskedSave &group : asked) {
            if (group.whenFinished)
                group.whenFinished(outcomes.mid(first, group.items.size()));
            first += group.items.size();
        }
    };
    if (saveItems(items, std::nullopt, tellEach))
        return;
    // Not signed in: the card says so and the sign-in window opens, as for a drop.
    tellEach(QList<DeliveryOutcome>(items.size(), DeliveryOutcome::failed(m_phase.message())));
}

void NotchViewModel::cancelAsked()
{
    if (m_asked.isEmpty())
        return;
    const QList<AskedSave> asked = std::exchange(m_asked, {});
    Q_EMIT questionChanged();
    applyExpansionRule();
    for (const AskedSave &group : asked) {
        if (group.whenFinished)
            group.whenFinished(
                QList<DeliveryOutcome>(group.items.size(), DeliveryOutcome::failed(tr("Cancelled"))));
    }
}

// Saves the items one after the other, showing how many are saved, then the outcome.
QCoro::Task<> NotchViewModel::saveAll(QList<DroppedItem> items, std::optional<QString> projectId,
                                      RunOutcome whenFinished)
{
    const QPointer<NotchViewModel> self(this);
    const qsizetype count = items.size();
    QList<DeliveryOutcome> outcomes;
    if (m_outbox) {
        QCoro::Task<QList<DeliveryOutcome>> saving
            = saveThroughOutbox(std::move(items), std::move(projectId));
        outcomes = co_await saving;
    } else {
        setTargetedZoneId(std::nullopt);
        const int total = int(items.size());
        setPhase(Phase::uploading(0, total));
        int saved = 0;
        int failed = 0;
        for (const DroppedItem &item : items) {
            // On the notch a failed item only counts; what went wrong is not shown.
            try {
                co_await saveOne(item, projectId);
                ++saved;
                outcomes.append({DeliveryOutcome::Result::Saved, {}, false, {}});
            } catch (...) {
                ++failed;
                outcomes.append(
                    DeliveryOutcome::failed(AuthManager::errorMessage(std::current_exception())));
            }
            if (!self)
                co_return;
            setPhase(Phase::uploading(saved, total));
        }
        finishRun(saved, failed);
    }
    // A run cut short (the app quitting) has no outcome to tell.
    if (self && whenFinished && outcomes.size() == count)
        whenFinished(outcomes);
}

// Every item goes into the outbox before anything is sent, then each gets its first attempt in
// turn; what cannot be saved now waits there. Items that are no file to save or link fail at once.
QCoro::Task<QList<DeliveryOutcome>>
NotchViewModel::saveThroughOutbox(QList<DroppedItem> items, std::optional<QString> projectId)
{
    const QPointer<NotchViewModel> self(this);
    setTargetedZoneId(std::nullopt);
    const int total = int(items.size());
    setPhase(Phase::uploading(0, total));

    // Each item's place in the outbox, or nothing for one that failed already (and why).
    QList<std::optional<Outbox::Item>> prepared;
    QStringList refusals;
    QList<Outbox::Item> accepted;
    // They go once the run has sent them (the outbox makes its own of those that have to wait).
    RemoteCopies copies;
    for (const DroppedItem &item : std::as_const(items)) {
        std::optional<Outbox::Item> ready;
        QString refusal = StowyError(StowyError::Code::unsupported).description();
        if (const auto *file = std::get_if<DroppedFile>(&item)) {
            const QString text = file->url.toString(QUrl::FullyEncoded);
            // Worked out here once, by the dropped name, and carried to the upload.
            const MediaType type = MediaType::ofFile(file->url);
            if (type.kind) {
                std::exception_ptr failure;
                try {
                    QCoro::Task<QUrl> locating = localFileOf(file->url, copies);
                    ready = Outbox::Item::file((co_await locating).toLocalFile(), type);
                } catch (...) {
                    failure = std::current_exception();
                }
                if (!self)
                    co_return {};
                if (failure)
                    refusal = reasonOf(failure);
            } else if (isWebLink(text)) {
                ready = Outbox::Item::link(text);
            }
        } else if (const auto *link = std::get_if<DroppedWebURL>(&item)) {
            ready = Outbox::Item::link(link->text);
        } else {
            try {
                QCoro::Task<QByteArray> converting = pngOf(std::get<DroppedImage>(item));
                ready = Outbox::Item::picture(co_await converting);
            } catch (...) {
            }
            if (!self)
                co_return {};
        }
        prepared.append(ready);
        refusals.append(ready ? QString() : refusal);
        if (ready)
            accepted.append(*ready);
    }
    if (!m_outbox)
        co_return {};
    QCoro::Task<QList<qint64>> accepting = m_outbox->accept(accepted, projectId);
    const QList<qint64> ids = co_await accepting;
    if (!self || !m_outbox)
        co_return {};
    m_runCancelled = false;
    setCanCancel(true);

    QList<DeliveryOutcome> outcomes;
    int saved = 0;
    int failed = 0;
    int waiting = 0;
    bool offline = false;
    // Every item ends saved, waiting, or failed with a reason the user sees: the first one.
    QString failureReason;
    const auto fail = [&failed, &failureReason, &outcomes](const QString &reason) {
        outcomes.append(DeliveryOutcome::failed(reason));
        ++failed;
        if (failureReason.isEmpty())
            failureReason = reason;
    };
    qsizetype next = 0;
    for (qsizetype index = 0; index < prepared.size(); ++index) {
        if (!prepared.at(index)) {
            fail(refusals.at(index));
        } else if (next >= ids.size()) {
            fail(StowyError(StowyError::Code::unsupported).description());
        } else {
            m_delivering = ids.at(next++);
            QCoro::Task<DeliveryOutcome> delivering = m_outbox->deliver(*m_delivering);
            const DeliveryOutcome outcome = co_await delivering;
            if (!self || !m_outbox)
                co_return {};
            m_delivering.reset();
            setTransfer(TransferProgress());
            if (outcome.result != DeliveryOutcome::Result::Failed)
                outcomes.append(outcome);
            switch (outcome.result) {
            case DeliveryOutcome::Result::Saved:
                ++saved;
                break;
            case DeliveryOutcome::Result::Waiting:
                ++waiting;
                offline = offline || outcome.offline;
                break;
            case DeliveryOutcome::Result::Failed:
                fail(outcome.reason);
                break;
            }
        }
        setPhase(Phase::uploading(saved, total));
    }
    setCanCancel(false);
    if (m_runCancelled && saved == 0 && waiting == 0) {
        setPhase(Phase::failure(tr("Cancelled")));
        scheduleReset();
        Q_EMIT saveRunFinished();
    } else {
        finishRun(saved, failed, waiting, offline, failureReason);
    }
    if (saved + waiting > 0)
        offerUndo(ids);
    co_return outcomes;
}

void NotchViewModel::finishRun(int saved, int failed, int waiting, bool offline,
                               const QString &failureReason)
{
    if (waiting > 0)
        setPhase(Phase::waiting(waitingMessage(saved, failed, waiting, offline)));
    else
        setPhase((failed > 0 && saved == 0 ? Phase::failure(outcomeMessage(saved, failed))
                                           : Phase::success(outcomeMessage(saved, failed)))
                     .withDetail(failureReason));
    scheduleReset();
    if (saved > 0 && m_openAppAfterSaveIsOn && m_openWebApp && m_openAppAfterSaveIsOn())
        m_openWebApp();
    Q_EMIT saveRunFinished();
}

// Errors of the save client pass through unchanged.
QCoro::Task<> NotchViewModel::saveOne(DroppedItem item, std::optional<QString> projectId)
{
    const QPointer<StowyClient> client = m_client;
    if (const auto *file = std::get_if<DroppedFile>(&item)) {
        const MediaType type = MediaType::ofFile(file->url);
        if (type.kind) {
            RemoteCopies copies;
            QCoro::Task<QUrl> locating = localFileOf(file->url, copies);
            const QUrl local = co_await locating;
            QCoro::Task<> saving = require(client)->saveOpenedFile(
                LocalFile::open(local), type, std::move(projectId), std::nullopt);
            co_await saving;
            co_return;
        }
        // A local file is never a web link: any other file fails here.
        const QString text = file->url.toString(QUrl::FullyEncoded);
        if (!isWebLink(text))
            throw StowyError(StowyError::Code::unsupported);
        co_await require(client)->saveLink(text, std::move(projectId));
    } else if (const auto *link = std::get_if<DroppedWebURL>(&item)) {
        co_await require(client)->saveLink(link->text, std::move(projectId));
    } else {
        const auto &image = std::get<DroppedImage>(item);
        QByteArray png = co_await pngOf(image);
        co_await require(client)->upload(std::move(png), image.filename,
                                         MediaType::of(image.filename, image.mimeType),
                                         std::move(projectId));
    }
}

void NotchViewModel::zoneEntered(const QString &id)
{
    setTargetedZoneId(id);
    setIsTargeted(true);
}

void NotchViewModel::zoneExited(const QString &id)
{
    if (m_targetedZoneId == id)
        setTargetedZoneId(std::nullopt);
    setIsTargeted(false);
}

void NotchViewModel::attachZone(ZoneDropView *target, const QString &zoneId,
                                const QString &projectId)
{
    if (!target)
        return;
    const QPointer<NotchViewModel> self(this);
    target->onEntered = [self, zoneId] {
        if (self)
            self->zoneEntered(zoneId);
    };
    target->onExited = [self, zoneId] {
        if (self)
            self->zoneExited(zoneId);
    };
    const std::optional<QString> project
        = projectId.isEmpty() ? std::nullopt : std::optional(projectId);
    target->onPerformDrop = [self, project](const QList<DroppedItem> &items) {
        return self && self->handleDrop(items, project);
    };
}
