#pragma once

#include "notch/DroppedItem.h"
#include "outbox/OutboxEntry.h"
#include "outbox/TransferProgress.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <optional>

class AuthManager;
class Outbox;
class SaveRemoval;
class StowyClient;
class ZoneDropView;

// Where the current or last save run stands. QML reads it as the value type "phase" (vm.phase.kind,
// .saved, .total, .message) and names its kinds Phase.Idle, Phase.Uploading and so on.
class Phase
{
    Q_GADGET
    QML_VALUE_TYPE(phase)
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(int saved READ saved CONSTANT)
    Q_PROPERTY(int total READ total CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString detail READ detail CONSTANT)

public:
    enum class Kind { Idle, Uploading, Success, Failure, Waiting };
    Q_ENUM(Kind)

    static Phase idle() { return Phase(Kind::Idle, 0, 0, {}); }
    static Phase uploading(int saved, int total)
    {
        return Phase(Kind::Uploading, saved, total, {});
    }
    // Progress with its own words in place of the save count (taking a drop back).
    static Phase working(QString message)
    {
        return Phase(Kind::Uploading, 0, 0, std::move(message));
    }
    static Phase success(QString message) { return Phase(Kind::Success, 0, 0, std::move(message)); }
    static Phase failure(QString message) { return Phase(Kind::Failure, 0, 0, std::move(message)); }
    // The last run left items waiting for another attempt.
    static Phase waiting(QString message) { return Phase(Kind::Waiting, 0, 0, std::move(message)); }

    // The same outcome, with a line under its message (why an item failed).
    Phase withDetail(QString detail) const
    {
        Phase phase = *this;
        phase.m_detail = std::move(detail);
        return phase;
    }

    Phase() = default;
    Kind kind() const { return m_kind; }
    int saved() const { return m_saved; }
    int total() const { return m_total; }
    QString message() const { return m_message; }
    QString detail() const { return m_detail; }

    // Values of one case are equal when their payloads are.
    friend bool operator==(const Phase &, const Phase &) = default;

private:
    Phase(Kind kind, int saved, int total, QString message)
        : m_kind(kind)
        , m_saved(saved)
        , m_total(total)
        , m_message(std::move(message))
    {
    }

    Kind m_kind = Kind::Idle;
    int m_saved = 0;
    int m_total = 0;
    QString m_message;
    QString m_detail;
};

// The state the notch draws, and the save runs that drops start. It expands while anything goes
// on (pointer or drag over it, a save, a message) and collapses a moment after all has stopped.
//
// Setting phase, isHovering or isTargeted always runs the expansion rule, also with an unchanged
// value; those setters emit unconditionally. The other setters emit only on change.
//
// An outcome message stays while the pointer is over the notch; a drag that comes ends it.
// After a run that saved or left something waiting, the outcome offers to take the drop back
// (canUndo) while it shows, for undoWindow at most.
//
// Files the desktop opened with the app wait for the user's answer to a question ("Save
// Beach.png to stowy?") before anything of them is sent: the card shows it for as long as it is
// open, and saveAsked() or cancelAsked() answers it.
//
// Everything here happens on the main thread, but for turning dropped pictures into PNG, which
// takes seconds for a large photo and runs on a worker thread while the save run waits.
class NotchViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("NotchViewModel is owned by the application")
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(bool isHovering READ isHovering WRITE setIsHovering NOTIFY isHoveringChanged)
    Q_PROPERTY(bool isTargeted READ isTargeted WRITE setIsTargeted NOTIFY isTargetedChanged)
    Q_PROPERTY(QString targetedZoneId READ targetedZoneIdText NOTIFY targetedZoneIdChanged)
    Q_PROPERTY(bool isExpanded READ isExpanded NOTIFY isExpandedChanged)
    Q_PROPERTY(QSizeF compactSize READ compactSize WRITE setCompactSize NOTIFY compactSizeChanged)
    // The file the run is sending: how far it has got (isKnown false between files).
    Q_PROPERTY(TransferProgress transfer READ transfer NOTIFY transferChanged)
    // A run through the outbox is saving: cancelSaving() stops it.
    Q_PROPERTY(bool canCancel READ canCancel NOTIFY canCancelChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY canUndoChanged)
    // What the card asks before saving files opened with the app; empty when nothing waits.
    Q_PROPERTY(QString question READ question NOTIFY questionChanged)
    Q_MOC_INCLUDE("notch/ZoneDropView.h")

public:
    // How long the notch lingers after it stops being active, and how long a message stays.
    static constexpr std::chrono::milliseconds collapseDelay{170};
    static constexpr std::chrono::milliseconds resetDelay{2600};
    // How long after a save its drop can be taken back from the notch.
    static constexpr std::chrono::milliseconds undoWindow{6000};

    // showSignIn opens the sign-in window (the app passes the windows controller's);
    // openWebApp opens the web app in the browser after a run that saved something when the
    // user asked for that (the app passes the setting and the browser).
    NotchViewModel(StowyClient *client, AuthManager *auth, QObject *parent = nullptr);

    void setShowSignIn(std::function<void()> showSignIn);
    // Drops are kept in outbox until they are saved; without one each item gets one attempt.
    void setOutbox(Outbox *outbox);
    void setOpenAppAfterSave(std::function<bool()> isOn, std::function<void()> openWebApp);
    // What takes a drop back when the user asks; without one there is no undo.
    void setRemoval(SaveRemoval *removal);

    Phase phase() const { return m_phase; }
    bool isHovering() const { return m_isHovering; }
    bool isTargeted() const { return m_isTargeted; }
    std::optional<QString> targetedZoneId() const { return m_targetedZoneId; }
    QString targetedZoneIdText() const { return m_targetedZoneId.value_or(QString()); }
    bool isExpanded() const { return m_isExpanded; }
    QSizeF compactSize() const { return m_compactSize; }
    TransferProgress transfer() const { return m_transfer; }
    bool canCancel() const { return m_canCancel; }

    // Stops the run: the item being sent is cancelled (its upload ended on the server) and so
    // are the items still to be sent; the outcome says "Cancelled".
    Q_INVOKABLE void cancelSaving();
    bool canUndo() const;

    void setPhase(const Phase &phase);
    void setIsHovering(bool hovering);
    void setIsTargeted(bool targeted);
    void setCompactSize(const QSizeF &size);

    // How each item of a run ended, in their order.
    using RunOutcome = std::function<void(const QList<DeliveryOutcome> &)>;

    // True when the drop was taken and its save run started (after this returns).
    bool handleDrop(const QList<DroppedItem> &items, const std::optional<QString> &projectId);
    // Items that come from elsewhere (the command line, a file manager, the clipboard) run as a
    // drop does, and the notch shows them so; whenFinished hears how each ended. False, as for a
    // drop, without a session or items.
    bool saveItems(const QList<DroppedItem> &items, const std::optional<QString> &projectId,
                   RunOutcome whenFinished);
    // Files opened with the app: saved as items from elsewhere are (saveItems), but only once
    // the user has answered the question with Save. Files that come while the question is open
    // join it. whenFinished hears how each ended, "Cancelled" when the user declined.
    void askToSave(const QList<DroppedItem> &items, RunOutcome whenFinished);
    QString question() const;
    // The question's answers: Save starts the run with every file it asked about, Cancel drops
    // them unsent. Either does nothing while no question is open.
    Q_INVOKABLE void saveAsked();
    Q_INVOKABLE void cancelAsked();

    // Takes the last drop back: what it saved is removed, what still waits is discarded.
    Q_INVOKABLE void undo();
    Q_INVOKABLE void zoneEntered(const QString &id);
    Q_INVOKABLE void zoneExited(const QString &id);

    // Points a chip's drop target at this model for the zone: entered, exited and drops with
    // projectId (empty for the All zone). The chip's view calls it whenever its zone changes.
    Q_INVOKABLE void attachZone(ZoneDropView *target, const QString &zoneId,
                                const QString &projectId);

Q_SIGNALS:
    void phaseChanged();
    void isHoveringChanged();
    void isTargetedChanged();
    void targetedZoneIdChanged();
    void isExpandedChanged();
    void compactSizeChanged();
    void transferChanged();
    void canCancelChanged();
    void canUndoChanged();
    void questionChanged();
    // A save run has ended (its final phase is set).
    void saveRunFinished();

private:
    // The phase is the outcome of a run (or of a refused drop), not progress or rest.
    bool showsOutcome() const;
    bool isActive() const;
    void applyExpansionRule();
    void collapseIfInactive();
    void scheduleReset();
    void returnToIdleIfAway();
    void resumeResetWhenAway();
    void setTargetedZoneId(std::optional<QString> id);
    void setIsExpanded(bool expanded);
    void finishRun(int saved, int failed, int waiting = 0, bool offline = false,
                   const QString &failureReason = QString());
    void setTransfer(const TransferProgress &transfer);
    void setCanCancel(bool canCancel);
    QCoro::Task<> saveAll(QList<DroppedItem> items, std::optional<QString> projectId,
                          RunOutcome whenFinished);
    QCoro::Task<QList<DeliveryOutcome>> saveThroughOutbox(QList<DroppedItem> items,
                                                          std::optional<QString> projectId);
    QCoro::Task<> saveOne(DroppedItem item, std::optional<QString> projectId);
    QCoro::Task<> takeBack(QList<qint64> entryIds);
    void offerUndo(QList<qint64> entryIds);
    void withdrawUndo();

    QPointer<StowyClient> m_client;
    QPointer<AuthManager> m_auth;
    QPointer<Outbox> m_outbox;
    QPointer<SaveRemoval> m_removal;
    std::function<void()> m_showSignIn;
    std::function<bool()> m_openAppAfterSaveIsOn;
    std::function<void()> m_openWebApp;
    // Both timers belong to the model, so neither outlives it.
    QTimer m_collapseTimer;
    QTimer m_resetTimer;
    QTimer m_undoTimer;
    // The outbox entries of the drop the outcome offers to take back.
    QList<qint64> m_undoEntryIds;
    // Files opened with the app, waiting for the user's answer, each group with whom to tell.
    struct AskedSave
    {
        QList<DroppedItem> items;
        RunOutcome whenFinished;
    };
    QList<AskedSave> m_asked;
    // The return to idle came while the pointer or a drag was on the notch; it happens once
    // both have left.
    bool m_resetHeldByPointer = false;

    Phase m_phase;
    bool m_isHovering = false;
    bool m_isTargeted = false;
    std::optional<QString> m_targetedZoneId;
    bool m_isExpanded = false;
    QSizeF m_compactSize{210, 32};
    TransferProgress m_transfer;
    bool m_canCancel = false;
    // The outbox item the run is delivering now.
    std::optional<qint64> m_delivering;
    bool m_runCancelled = false;
};

Q_DECLARE_METATYPE(Phase)

// Gives QML the kinds of Phase under the name Phase (a value type's own name is lower case).
namespace PhaseForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(Phase)
QML_NAMED_ELEMENT(Phase)
} // namespace PhaseForeign
