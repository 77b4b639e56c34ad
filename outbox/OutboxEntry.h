#pragma once

#include "backend/UploadControl.h"
#include "saving/LocalFile.h"
#include "saving/MediaType.h"
#include "saving/StowyClient.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

// One dropped thing kept in the outbox until it is saved: whose it is, where it goes, what it is
// made from, and how its delivery stands.
struct OutboxEntry
{
    enum class Kind {
        File, // a local file, read from sourcePath (or from the outbox's own copy of it)
        Link, // the text of a link
        Picture, // PNG bytes kept in the outbox folder
    };
    enum class State {
        Waiting, // to be sent at nextAttemptAt
        Sending, // an attempt was going on; after a crash its outcome is unknown
    };

    qint64 id = 0;
    QString userId;
    std::optional<QString> projectId;
    Kind kind = Kind::File;
    // Files and pictures: the item id and object path, chosen once so that every attempt
    // writes the same.
    StowyClient::UploadPlan plan;
    QString fileName; // the name the item is titled with (files and pictures)
    MediaType type; // files and pictures: worked out once, when the outbox took them
    QString sourcePath; // files: the dropped file
    // Files: the size and modification time at the drop; a file that differs later is not
    // sent. Absent when the file could not be read at the drop.
    std::optional<LocalFile::Stamp> sourceStamp;
    // Files and pictures: the name of the outbox's own copy in its folder, once there is one.
    QString keptName;
    // Files and pictures sent as a resumable upload: where it stands, once it was made.
    std::optional<UploadControl::ResumePoint> upload;
    QString linkText; // links
    // Pictures the outbox could not write to disk, held for the one attempt they get.
    QByteArray pictureBytes;
    State state = State::Waiting;
    int attempts = 0;
    QString lastError;
    QDateTime nextAttemptAt;
    // Links: when the first call that may have reached the server went out.
    std::optional<QDateTime> linkSentAt;
    QDateTime createdAt;
};

// What becomes of one attempt to deliver an entry.
struct DeliveryOutcome
{
    enum class Result {
        Saved,
        Waiting, // kept for a later attempt
        Failed, // ended for good; reason says why
    };

    Result result = Result::Saved;
    QString reason;
    // Waiting for want of a network (rather than a server that answered with an error).
    bool offline = false;
    // Saved links: the item the save made or found, when it is known.
    QString itemId;

    static DeliveryOutcome failed(QString reason)
    {
        return {Result::Failed, std::move(reason), false, QString()};
    }
};
