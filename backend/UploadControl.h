#pragma once

#include <QObject>
#include <QUrl>
#include <optional>

// Follows and steers one upload from outside the backend client: how many of its bytes are out,
// where a resumable upload stands on the server, and a way to stop it. The caller may give a
// resume point before the upload starts (from an earlier attempt); the client then goes on with
// that upload rather than creating another.
//
// Progress is published only when it moves forward, so it never goes back while the client
// asks the server where an interrupted piece ended.
class UploadControl : public QObject
{
    Q_OBJECT

public:
    // A resumable upload's address and the bytes the server has confirmed.
    struct ResumePoint
    {
        QUrl uploadURL;
        qint64 offset = 0;

        friend bool operator==(const ResumePoint &, const ResumePoint &) = default;
    };

    explicit UploadControl(QObject *parent = nullptr);

    std::optional<ResumePoint> resumePoint() const { return m_resumePoint; }
    // Set by the client whenever a new upload is made or the server confirms bytes; emits.
    void setResumePoint(std::optional<ResumePoint> point);

    qint64 sentBytes() const { return m_sentBytes; }
    qint64 totalBytes() const { return m_totalBytes; }
    // Called by the client: sent of total bytes are out (at most total).
    void reportProgress(qint64 sent, qint64 total);

    bool isCancelled() const { return m_cancelled; }

public Q_SLOTS:
    // Stops the upload: the client aborts what is under way and ends the upload on the server.
    void cancel();

Q_SIGNALS:
    void resumePointChanged();
    void progressed(qint64 sentBytes, qint64 totalBytes);
    void cancelRequested();

private:
    std::optional<ResumePoint> m_resumePoint;
    qint64 m_sentBytes = 0;
    qint64 m_totalBytes = 0;
    bool m_cancelled = false;
};
