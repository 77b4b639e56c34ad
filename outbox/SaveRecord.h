#pragma once

#include "outbox/OutboxEntry.h"

#include <QDateTime>
#include <QString>
#include <optional>

// One save of the history: what was dropped, where it went, how it ended, and what the backend
// knows it by, so that it can be taken back later.
struct SaveRecord
{
    enum class Outcome {
        Waiting, // in the outbox, not saved yet
        Saved,
        Failed, // reason says why
        Cancelled, // discarded while it waited
        Removing, // a removal failed for a reason that may pass and waits for another attempt
        Removed,
    };

    qint64 id = 0;
    QString userId;
    // The outbox entry the save came from; entries go once they are saved or have failed.
    qint64 entryId = 0;
    OutboxEntry::Kind kind = OutboxEntry::Kind::File;
    QString name; // the file's name, or the link's text
    std::optional<QString> projectId;
    QDateTime savedAt;
    Outcome outcome = Outcome::Waiting;
    QString reason;
    // Files and pictures: chosen before anything was sent. Links: the item the save made, once
    // known (from the save's reply, or looked up by it or by a removal).
    QString itemId;
    QString objectPath;
    QString localPath; // files: where the dropped file was
    QString linkText; // links
    int removalAttempts = 0;
    QDateTime nextRemovalAt;

    // Something of it may be on the backend.
    bool mayBeSaved() const { return outcome == Outcome::Saved || outcome == Outcome::Removing; }
};
