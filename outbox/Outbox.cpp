/*
 * Queues dropped files, links and pictures for saving, sends them through the client, and keeps
 * failed ones waiting for timed retries. accept() turns items into entries, stored in the outbox
 * database where possible or else held in memory under negative ids. deliver() sends one entry and
 * settles it as saved, failed or waiting. runWaiting() walks the signed-in user's stored entries,
 * driven by the retry timer, sign-in, retryNow() and networkAvailable(). Three id sets keep these
 * paths apart: m_inFlight for sends under way, m_heldByDrops for accepted entries their drop has
 * not delivered, and m_cancelledEarly for those cancelled before that.
 */
#include "outbox/Outbox.h"

#include "accounts/AuthManager.h"
#include "backend/AuthClient.h"
#include "backend/BackendErrors.h"
#include "backend/UploadControl.h"
#include "common/Log.h"
#include "outbox/OutboxStore.h"
#include "outbox/SaveFailure.h"
#include "saving/FileReadError.h"
#include "saving/LocalFile.h"
#include "saving/StowyClient.h"
#include "saving/StowyError.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

using namespace std::chrono_literals;

namespace {

// Every pasted picture is sent under this name and type.
const QString pictureName = QStringLiteral("image.png");
const QString pictureType = QStringLiteral("image/png");

DeliveryOutcome saved()
{
    return {DeliveryOutcome::Result::Saved, QString(), false, QString()};
}

// A waiting outcome carries the failure reason and whether the network seemed down.
DeliveryOutcome waiting(QString reason = QString(), bool offline = false)
{
    return {DeliveryOutcome::Result::Waiting, std::move(reason), offline, QString()};
}

QString cancelledReason()
{
    return QCoreApplication::translate("Outbox", "Cancelled");
}

// A dropped file that is not what was dropped any more: it is never sent.
FileReadError changedSinceDrop(const QString &fileName)
{
    return FileReadError(fileName, QStringLiteral("it changed after it was dropped"));
}

// Whether path lies in one of folders (or below), both as the file system resolves them.
bool isInFolders(const QString &path, const QStringList &folders)
{
    // canonicalFilePath() resolves symlinks and is empty for a path that does not exist, so a
    // missing file never counts as temporary.
    const QString file = QFileInfo(path).canonicalFilePath();
    if (file.isEmpty())
        return false;
    for (const QString &folder : folders) {
        const QString resolved = QFileInfo(folder).canonicalFilePath();
        // The trailing slash stops a folder from matching a sibling with a longer name: "/tmp" is
        // tested as "/tmp/", so "/tmpx/a" is not in it. The root folder is used as "/" as it is.
        if (!resolved.isEmpty()
            && file.startsWith(resolved == QLatin1String("/") ? resolved : resolved + u'/'))
            return true;
    }
    return false;
}

LocalFile openFile(const QString &path, const QString &title)
{
    // The file is opened from path but reported under title, so a kept copy keeps the dropped
    // file's name.
    LocalFile file = LocalFile::open(QUrl::fromLocalFile(path));
    file.fileName = title;
    return file;
}

} // namespace

Outbox::Item Outbox::Item::file(QString path, MediaType type)
{
    return {OutboxEntry::Kind::File, std::move(path), std::move(type), {}};
}

Outbox::Item Outbox::Item::link(QString text)
{
    return {OutboxEntry::Kind::Link, std::move(text), {}, {}};
}

Outbox::Item Outbox::Item::picture(QByteArray png)
{
    return {OutboxEntry::Kind::Picture, {}, {}, std::move(png)};
}

// TMPDIR is added only when it is set. Duplicates are dropped, as QDir::tempPath() often resolves
// to "/tmp" too.
QStringList Outbox::defaultTemporaryFolders()
{
    QStringList folders{QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp")};
    const QString fromEnvironment = qEnvironmentVariable("TMPDIR");
    if (!fromEnvironment.isEmpty())
        folders.append(fromEnvironment);
    folders.removeDuplicates();
    return folders;
}

Outbox::Outbox(StowyClient *client, AuthManager *auth, std::unique_ptr<OutboxStore> store,
               QObject *parent)
    : Outbox(client, auth, std::move(store), Options(), parent)
{
}

Outbox::Outbox(StowyClient *client, AuthManager *auth, std::unique_ptr<OutboxStore> store,
               Options options, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_auth(auth)
    , m_store(std::move(store))
    , m_options(std::move(options))
{
    // One-shot and coarse: scheduleNextAttempt() restarts it for the earliest due entry, and retry
    // times do not need millisecond precision.
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setTimerType(Qt::VeryCoarseTimer);
    // The timer runs only due entries; retryNow() and networkAvailable() run all of them.
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { runWaiting(true); });
    if (m_auth)
        connect(m_auth, &AuthManager::sessionChanged, this, &Outbox::followSession);
    // Called once here so that a session already present at construction starts sending its
    // waiting items.
    followSession();
}

Outbox::~Outbox() = default;

std::optional<QString> Outbox::signedInUserId() const
{
    const std::optional<AuthSession> session = m_auth ? m_auth->session() : std::nullopt;
    if (!session)
        return std::nullopt;
    // Normalised to a UUID without braces, so that comparisons with entries' stored user ids do
    // not depend on how the session spells the id.
    return QUuid::fromString(session->user.id).toString(QUuid::WithoutBraces);
}

QCoro::Task<QList<qint64>> Outbox::accept(QList<Item> items, std::optional<QString> projectId)
{
    const QPointer<Outbox> self(this);
    const QString userId = signedInUserId().value_or(QString());

    // Files as they are at the drop: one that differs later is not sent.
    QList<std::optional<LocalFile::Stamp>> stamps;
    // Stamps are taken before any await, so the file is compared with its state at the moment of
    // the drop.
    for (const Item &item : std::as_const(items)) {
        stamps.append(item.kind == OutboxEntry::Kind::File ? LocalFile::Stamp::ofPath(item.text)
                                                           : std::nullopt);
    }

    // Pictures go to disk first, off the main thread: a large one takes a while to write. So do
    // files dropped from a temporary folder, which their program may delete before they are
    // sent (browsers do, with the pictures they hand over): the outbox sends its own copy.
    QList<std::optional<QString>> keptPictures;
    QHash<qsizetype, QString> keptFiles;
    // Without a store nothing is copied, and every entry ends up in memory below.
    if (m_store) {
        QList<QByteArray> pictures;
        QList<std::pair<qsizetype, LocalFile::Stamp>> temporaryFiles;
        for (qsizetype i = 0; i < items.size(); ++i) {
            const Item &item = items.at(i);
            if (item.kind == OutboxEntry::Kind::Picture)
                pictures.append(item.png);
            // Larger than any upload: it is refused anyway, and not worth a copy.
            else if (item.kind == OutboxEntry::Kind::File && stamps.at(i)
                     && stamps.at(i)->size <= StowyClient::uploadLimitBytes
                     && isInFolders(item.text, m_options.temporaryFolders))
                temporaryFiles.append({i, *stamps.at(i)});
        }
        // The worker gets copies of the lists, so the coroutine's own items can be used while it
        // waits.
        if (!pictures.isEmpty() || !temporaryFiles.isEmpty()) {
            using Kept = std::pair<QList<std::optional<QString>>, QHash<qsizetype, QString>>;
            QFuture<Kept> writing = QtConcurrent::run([folder = m_store->folder(), pictures,
                                                       temporaryFiles, items] {
                Kept kept;
                for (const QByteArray &png : pictures)
                    kept.first.append(OutboxStore::keepBytes(folder, png, QStringLiteral("png")));
                for (const auto &[index, stamp] : temporaryFiles) {
                    bool changed = false;
                    if (const std::optional<QString> name
                        = OutboxStore::keepCopy(folder, items.at(index).text, stamp, &changed))
                        kept.second.insert(index, *name);
                }
                return kept;
            });
            // The outbox may be destroyed while the copies are written; then the drop gives no
            // ids.
            const Kept kept = co_await writing;
            if (!self)
                co_return {};
            keptPictures = kept.first;
            keptFiles = kept.second;
            // A temporary file whose copy failed keeps an empty kept name and is read from its
            // dropped path.
            if (keptFiles.size() < temporaryFiles.size())
                stowyLog(
                    QStringLiteral("a file dropped from a temporary folder could not be copied "
                                   "into the outbox; it is sent from where it was dropped"));
        }
    }

    const QDateTime now = m_options.now();
    QList<OutboxEntry> entries;
    bool allPicturesKept = true;
    // Kept pictures come back in the order the pictures appeared among the items, so this separate
    // counter pairs each picture with its file.
    qsizetype pictureIndex = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Item &item = items.at(i);
        OutboxEntry entry;
        entry.userId = userId;
        entry.projectId = projectId;
        entry.kind = item.kind;
        entry.createdAt = now;
        entry.nextAttemptAt = now;
        switch (item.kind) {
        case OutboxEntry::Kind::File:
            entry.sourcePath = item.text;
            entry.fileName = QFileInfo(item.text).fileName();
            entry.type = item.type;
            entry.sourceStamp = stamps.at(i);
            entry.keptName = keptFiles.value(i);
            break;
        case OutboxEntry::Kind::Link:
            entry.linkText = item.text;
            break;
        case OutboxEntry::Kind::Picture: {
            entry.fileName = pictureName;
            entry.type = MediaType::of(pictureName, pictureType);
            // value() gives nothing past the end, as when there was no store to write to, and the
            // picture then counts as not kept.
            const std::optional<QString> kept = keptPictures.value(pictureIndex++);
            if (kept)
                entry.keptName = *kept;
            else
                allPicturesKept = false;
            entry.pictureBytes = item.png;
            break;
        }
        }
        // Links need no upload plan; files and pictures get theirs from the signed-in user and the
        // media type.
        if (item.kind != OutboxEntry::Kind::Link)
            entry.plan = StowyClient::planUpload(userId, entry.type);
        entries.append(std::move(entry));
    }

    QList<qint64> ids;
    // A picture that could not be written forces the whole drop into memory, since a stored entry
    // could not later find its bytes.
    if (m_store && allPicturesKept && m_store->add(entries)) {
        for (OutboxEntry &entry : entries) {
            // Kept on disk now: the bytes are read from there.
            entry.pictureBytes.clear();
            ids.append(entry.id);
        }
    } else {
        // Copies already written for this drop are removed, since entries held in memory never
        // refer to kept files.
        if (m_store) {
            stowyLog(QStringLiteral("the outbox cannot be written; this drop is saved without it"));
            for (const OutboxEntry &entry : std::as_const(entries)) {
                if (!entry.keptName.isEmpty())
                    QFile::remove(m_store->keptPath(entry.keptName));
            }
        }
        for (OutboxEntry &entry : entries) {
            entry.keptName.clear();
            // Negative ids mark entries held in memory; entry(), store() and forget() route on the
            // sign.
            entry.id = m_nextUnkeptId--;
            m_unkept.insert(entry.id, entry);
            ids.append(entry.id);
        }
    }
    // Held until the caller delivers them, so a runWaiting() pass that starts meanwhile does not
    // send them a second time.
    for (qint64 id : std::as_const(ids))
        m_heldByDrops.insert(id);
    Q_EMIT entriesAccepted(entries);
    co_return ids;
}

void Outbox::setKnownItemIds(std::function<QSet<QString>()> knownItemIds)
{
    m_knownItemIds = std::move(knownItemIds);
}

std::optional<OutboxEntry> Outbox::entry(qint64 id) const
{
    if (id < 0) {
        const auto found = m_unkept.constFind(id);
        return found == m_unkept.cend() ? std::nullopt : std::optional(*found);
    }
    return m_store ? m_store->find(id) : std::nullopt;
}

void Outbox::store(const OutboxEntry &entry)
{
    if (entry.id < 0) {
        m_unkept.insert(entry.id, entry);
        return;
    }
    if (m_store && !m_store->update(entry))
        stowyLog(QStringLiteral("the outbox cannot be written; an item's progress is not kept"));
}

void Outbox::forget(const OutboxEntry &entry)
{
    if (entry.id < 0)
        m_unkept.remove(entry.id);
    else if (m_store)
        m_store->remove(entry);
}

QCoro::Task<DeliveryOutcome> Outbox::deliver(qint64 id)
{
    const QPointer<Outbox> self(this);
    QCoro::Task<DeliveryOutcome> delivering = deliverOnce(id);
    const DeliveryOutcome outcome = co_await delivering;
    // The signal is sent only while the outbox still exists; the outcome is returned either way.
    if (self)
        Q_EMIT entryDelivered(id, outcome);
    co_return outcome;
}

QCoro::Task<DeliveryOutcome> Outbox::deliverOnce(qint64 id)
{
    // Delivery releases the drop's hold, whether the entry is still there or not.
    m_heldByDrops.remove(id);
    std::optional<OutboxEntry> found = entry(id);
    // An entry cancelled before its delivery began is reported as cancelled rather than discarded.
    if (!found)
        co_return DeliveryOutcome::failed(m_cancelledEarly.remove(id) ? cancelledReason() : tr("It was discarded."));
    // A second delivery of an entry already sending just reports it as waiting.
    if (m_inFlight.contains(id))
        co_return waiting();
    OutboxEntry current = std::move(*found);
    // Never under another account's session: it waits for its own user.
    if (signedInUserId() != current.userId)
        co_return waiting();

    const QPointer<Outbox> self(this);
    setInFlight(id, true);
    // A link that was sent before may already have been saved, and send() passes this on so the
    // client can take that into account.
    const bool repeatedLink = current.linkSentAt.has_value();
    current.state = OutboxEntry::State::Sending;
    current.attempts += 1;
    // linkSentAt is set only on the first attempt and kept across retries.
    if (current.kind == OutboxEntry::Kind::Link && !current.linkSentAt)
        current.linkSentAt = m_options.now();
    // The Sending state is written before the request goes out, so an entry left in it when the
    // app ends is retried at once by runWaiting().
    store(current);

    // The control and its connections live only as long as this delivery, and its lambdas write
    // into current through a reference.
    const std::unique_ptr<UploadControl> upload = followUpload(current);
    std::exception_ptr failure;
    QString itemId;
    try {
        QCoro::Task<QString> sending = send(current, repeatedLink, upload.get());
        itemId = co_await sending;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return waiting();
    // The control is removed before the outcome is decided, so a cancel() from here on no longer
    // reaches an upload.
    m_uploads.remove(id);
    setInFlight(id, false);

    // A save that went through before the cancel reached it stays saved.
    if (failure && upload->isCancelled()) {
        forget(current);
        refreshWaitingCount();
        co_return DeliveryOutcome::failed(cancelledReason());
    }
    if (!failure) {
        forget(current);
        refreshWaitingCount();
        DeliveryOutcome outcome = saved();
        outcome.itemId = itemId;
        co_return outcome;
    }
    // SaveFailure decides whether the error is worth retrying, gives the reason shown to the user,
    // and says whether the network seemed down.
    const SaveFailure verdict = SaveFailure::of(failure);
    // What cannot be kept gets the one attempt a save without the outbox gets.
    if (!verdict.transient || current.id < 0) {
        forget(current);
        refreshWaitingCount();
        co_return DeliveryOutcome::failed(verdict.reason);
    }
    // Only entries from the store come this far, since unkept ones failed just above.
    QCoro::Task<DeliveryOutcome> keeping
        = keepWaiting(std::move(current), verdict.reason, verdict.offline);
    co_return co_await keeping;
}

std::unique_ptr<UploadControl> Outbox::followUpload(OutboxEntry &entry)
{
    // An interrupted upload resumes from the point stored with the entry.
    auto control = std::make_unique<UploadControl>();
    control->setResumePoint(entry.upload);
    // The entry outlives the control: both belong to the delivery under way.
    connect(control.get(), &UploadControl::resumePointChanged, this,
            [this, &entry, control = control.get()] {
                entry.upload = control->resumePoint();
                store(entry);
            });
    connect(control.get(), &UploadControl::progressed, this,
            [this, id = entry.id](qint64 sent, qint64 total) {
                // Progress replaces the whole transfer figure; setInFlight() resets it when a send
                // starts or ends.
                m_transfer = TransferProgress(sent, total);
                Q_EMIT uploadProgressed(id, sent, total);
                Q_EMIT sendingChanged();
            });
    // Registered by id so cancel() can reach the upload while it runs.
    m_uploads.insert(entry.id, control.get());
    return control;
}

void Outbox::cancel(qint64 id)
{
    // A running upload is cancelled through its control, and deliverOnce() then reports it as
    // cancelled unless the save had already gone through.
    if (const QPointer<UploadControl> upload = m_uploads.value(id)) {
        upload->cancel();
        return;
    }
    // Not under way: it leaves at once. An upload it had made expires on the server.
    if (m_heldByDrops.remove(id))
        m_cancelledEarly.insert(id);
    // The entry leaves the store or memory at once; a kept copy of its file is not removed here.
    if (const std::optional<OutboxEntry> found = entry(id)) {
        forget(*found);
        refreshWaitingCount();
    }
}

void Outbox::cancelSending()
{
    // The union is taken first because cancel() changes both sets while the loop runs.
    const QSet<qint64> underWay = m_inFlight + m_heldByDrops;
    for (qint64 id : underWay)
        cancel(id);
}

void Outbox::setInFlight(qint64 id, bool inFlight)
{
    if (inFlight)
        m_inFlight.insert(id);
    else
        m_inFlight.remove(id);
    // Any change to what is sending starts the progress figure again from zero.
    m_transfer = TransferProgress();
    Q_EMIT sendingChanged();
}

QCoro::Task<QString> Outbox::send(OutboxEntry entry, bool repeatedLink, UploadControl *control)
{
    // A session that cannot be refreshed now (no network) must not let the request go out
    // with the publishable key in its place.
    if (!m_auth || !m_client)
        throw TransportError::cancelled();
    // The token is refreshed before the request; no token means the user counts as signed out, and
    // SaveFailure decides how that failure ends.
    QCoro::Task<std::optional<QString>> refreshing = m_auth->authClient()->currentAccessToken();
    if (!co_await refreshing)
        throw StowyError(StowyError::Code::notSignedIn);
    // The client is checked again once the refresh returns, before it is used.
    if (!m_client)
        throw TransportError::cancelled();

    switch (entry.kind) {
    case OutboxEntry::Kind::Link: {
        // A link attempt carries when it was first sent, whether this is a repeat, and the item
        // ids already known, if a source for them was set.
        LinkAttempt attempt{.firstSentAt = entry.linkSentAt.value_or(QDateTime()),
                            .repeated = repeatedLink,
                            .knownItemIds = m_knownItemIds ? m_knownItemIds() : QSet<QString>(),
                            .now = m_options.now};
        QCoro::Task<QString> saving
            = m_client->saveLink(entry.linkText, entry.projectId, std::move(attempt));
        co_return co_await saving;
    }
    case OutboxEntry::Kind::Picture:
    case OutboxEntry::Kind::File: {
        // A picture without a kept file is one held in memory, so its bytes are uploaded directly.
        if (entry.kind == OutboxEntry::Kind::Picture && entry.keptName.isEmpty()) {
            QCoro::Task<> saving = m_client->upload(entry.pictureBytes, entry.fileName, entry.type,
                                                    entry.projectId, entry.plan, control);
            co_await saving;
            break;
        }
        // Without a kept copy the file is read from where it was dropped, and only then is its
        // stamp compared with the drop's. A kept copy was checked when it was made.
        const bool fromDrop = entry.keptName.isEmpty();
        LocalFile file = openFile(fromDrop ? entry.sourcePath : m_store->keptPath(entry.keptName),
                                  entry.fileName);
        // A file that changed since the drop throws a read error, and SaveFailure turns that into
        // the outcome.
        if (fromDrop && file.stamp != entry.sourceStamp)
            throw changedSinceDrop(entry.fileName);
        QCoro::Task<> saving = m_client->saveOpenedFile(std::move(file), entry.type,
                                                        entry.projectId, entry.plan, control);
        co_await saving;
        break;
    }
    }
    // The item id was fixed by the upload plan in accept(); a link gives its id from saveLink()
    // instead.
    co_return entry.plan.itemId;
}

QCoro::Task<DeliveryOutcome> Outbox::keepWaiting(OutboxEntry entry, QString reason, bool offline)
{
    const QPointer<Outbox> self(this);
    // A dropped file may not stay where it was (browsers delete the pictures they hand over, a
    // disk may be taken away): the outbox keeps its own copy while it still matches the drop.
    if (entry.kind == OutboxEntry::Kind::File && entry.keptName.isEmpty() && entry.sourceStamp) {
        // Only stored entries reach here, so m_store is set. The copy is made only when the drop
        // recorded a stamp to compare against.
        const LocalFile::Stamp stamp = *entry.sourceStamp;
        // keepCopy() reports through changed when the file no longer matches the stamp; that ends
        // the entry instead of keeping it.
        QFuture<std::pair<std::optional<QString>, bool>> copying
            = QtConcurrent::run([folder = m_store->folder(), path = entry.sourcePath, stamp] {
                  bool changed = false;
                  std::optional<QString> name
                      = OutboxStore::keepCopy(folder, path, stamp, &changed);
                  return std::pair(name, changed);
              });
        const auto [keptName, changed] = co_await copying;
        if (!self)
            co_return waiting(reason, offline);
        if (changed) {
            forget(entry);
            refreshWaitingCount();
            co_return DeliveryOutcome::failed(changedSinceDrop(entry.fileName).description());
        }
        // If the copy fails, the entry still waits and is later read from the dropped path.
        if (keptName)
            entry.keptName = *keptName;
        else
            stowyLog(QStringLiteral("a waiting file could not be copied into the outbox; it is "
                                    "sent from where it was dropped"));
        // Discarded meanwhile: the copy goes too.
        if (!this->entry(entry.id)) {
            if (keptName)
                QFile::remove(m_store->keptPath(*keptName));
            co_return DeliveryOutcome::failed(tr("It was discarded."));
        }
    }
    entry.state = OutboxEntry::State::Waiting;
    entry.lastError = reason;
    // The wait grows with the attempts made: the schedule maps entry.attempts, already counted for
    // this try, to a delay from now.
    entry.nextAttemptAt
        = m_options.now().addMSecs(m_options.schedule.waitAfter(entry.attempts).count());
    store(entry);
    refreshWaitingCount();
    // The new time may be the earliest one, so the retry timer is set again.
    scheduleNextAttempt();
    co_return waiting(std::move(reason), offline);
}

void Outbox::retryNow()
{
    runWaiting(false);
}

void Outbox::networkAvailable()
{
    runWaiting(false);
}

void Outbox::discardWaiting()
{
    // Only the signed-in user's stored entries are discarded; entries held in memory and other
    // users' entries stay.
    const std::optional<QString> userId = signedInUserId();
    if (!userId || !m_store)
        return;
    QList<qint64> discarded;
    for (const OutboxEntry &entry : m_store->entriesOf(*userId)) {
        // Entries being sent or still held by their drop are left alone, as their delivery owns
        // them.
        if (!m_inFlight.contains(entry.id) && !m_heldByDrops.contains(entry.id)) {
            m_store->remove(entry);
            discarded.append(entry.id);
        }
    }
    refreshWaitingCount();
    scheduleNextAttempt();
    if (!discarded.isEmpty())
        Q_EMIT entriesDiscarded(discarded);
}

bool Outbox::discard(qint64 id)
{
    const std::optional<OutboxEntry> found = entry(id);
    // Refuses entries that are missing, belong to another user, or are being sent; an entry held
    // by its drop can be discarded.
    if (!found || found->userId != signedInUserId() || m_inFlight.contains(id))
        return false;
    forget(*found);
    m_heldByDrops.remove(id);
    refreshWaitingCount();
    scheduleNextAttempt();
    Q_EMIT entriesDiscarded({id});
    return true;
}

// Tries the signed-in user's waiting items one after the other: those that are due, or all.
QCoro::Task<> Outbox::runWaiting(bool dueOnly)
{
    // A request during a run is merged into one more pass: if any request wants all entries, that
    // pass takes all. Due-only followed by all gives true, then false, so the next pass takes all.
    if (m_running) {
        m_rerunDueOnly = m_rerunDueOnly ? (*m_rerunDueOnly && dueOnly) : dueOnly;
        co_return;
    }
    const QPointer<Outbox> self(this);
    m_running = true;
    // The timer is stopped while the run lasts; scheduleNextAttempt() sets it again at the end.
    m_retryTimer.stop();
    int savedCount = 0;
    int failedCount = 0;
    QString firstReason;
    // pass holds whether the current pass takes due entries only; an empty value ends the loop.
    std::optional<bool> pass = dueOnly;
    while (pass) {
        m_rerunDueOnly.reset();
        const std::optional<QString> userId = signedInUserId();
        const QList<OutboxEntry> entries
            = userId && m_store ? m_store->entriesOf(*userId) : QList<OutboxEntry>();
        for (const OutboxEntry &entry : entries) {
            // An entry left "sending" by a run that ended with the app is due at once.
            const bool due = entry.state == OutboxEntry::State::Sending
                || entry.nextAttemptAt <= m_options.now();
            // Discarded since the pass began, or under way elsewhere: not this pass's to try.
            if ((*pass && !due) || m_inFlight.contains(entry.id) || m_heldByDrops.contains(entry.id)
                || !this->entry(entry.id))
                continue;
            // Entries are delivered one after the other, each awaited before the next.
            QCoro::Task<DeliveryOutcome> delivering = deliver(entry.id);
            const DeliveryOutcome outcome = co_await delivering;
            if (!self)
                co_return;
            if (outcome.result == DeliveryOutcome::Result::Saved) {
                ++savedCount;
            } else if (outcome.result == DeliveryOutcome::Result::Failed) {
                ++failedCount;
                if (firstReason.isEmpty())
                    firstReason = outcome.reason;
            }
        }
        // The next pass runs only if a request arrived during this one.
        pass = m_rerunDueOnly;
    }
    m_running = false;
    // A pass where everything stayed waiting reports nothing.
    if (savedCount > 0 || failedCount > 0)
        Q_EMIT waitingItemsSettled(savedCount, failedCount, firstReason);
    scheduleNextAttempt();
}

void Outbox::scheduleNextAttempt()
{
    m_retryTimer.stop();
    const std::optional<QString> userId = signedInUserId();
    // Nothing is scheduled during a run, because the run schedules when it ends.
    if (!userId || !m_store || m_running)
        return;
    std::optional<QDateTime> earliest;
    for (const OutboxEntry &entry : m_store->entriesOf(*userId)) {
        // Entries never tried are skipped: they are waiting on their drop's own delivery, and the
        // timer is only for retries.
        if (entry.attempts == 0 || m_inFlight.contains(entry.id)
            || m_heldByDrops.contains(entry.id))
            continue;
        if (!earliest || entry.nextAttemptAt < *earliest)
            earliest = entry.nextAttemptAt;
    }
    if (!earliest)
        return;
    // An overdue time gives zero, so the timer fires at once.
    const qint64 wait = std::max<qint64>(0, m_options.now().msecsTo(*earliest));
    // The wait is capped at the schedule's longest wait, so a distant time is checked again within
    // it.
    m_retryTimer.start(
        std::chrono::milliseconds(std::min<qint64>(wait, RetrySchedule::longestWait.count())));
}

void Outbox::followSession()
{
    const std::optional<QString> userId = signedInUserId();
    // Only a change of user, or sign-in or sign-out, is followed.
    if (userId == m_userId)
        return;
    // Waiting entries are sent at once on sign-in; on sign-out the timer stops, so nothing runs
    // until a user is back.
    m_userId = userId;
    refreshWaitingCount();
    // A user who signs in (or whose stored session is back at start-up) finds their items sent.
    if (userId)
        runWaiting(false);
    else
        m_retryTimer.stop();
}

void Outbox::refreshWaitingCount()
{
    const std::optional<QString> userId = signedInUserId();
    const int count = userId && m_store ? m_store->waitingCountOf(*userId) : 0;
    // The count is signalled only when it changes.
    if (count == m_waitingCount)
        return;
    m_waitingCount = count;
    Q_EMIT waitingCountChanged();
}
