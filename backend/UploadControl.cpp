/*
 * Holds one upload's resume point, progress and cancel flag. Each call emits its signal, except
 * progress that neither advances nor changes total, and repeated cancels.
 */
#include "backend/UploadControl.h"

#include <algorithm>

UploadControl::UploadControl(QObject *parent)
    : QObject(parent)
{
}

void UploadControl::setResumePoint(std::optional<ResumePoint> point)
{
    m_resumePoint = std::move(point);
    Q_EMIT resumePointChanged();
}

void UploadControl::reportProgress(qint64 sent, qint64 total)
{
    const qint64 clamped = std::clamp<qint64>(sent, 0, total);
    // A new total restarts progress, so it may drop: 900 of 1000, then 50 of 2000, emits 50.
    if (total != m_totalBytes) {
        m_totalBytes = total;
        m_sentBytes = clamped;
    } else if (clamped > m_sentBytes) {
        m_sentBytes = clamped;
    } else {
        return;
    }
    Q_EMIT progressed(m_sentBytes, m_totalBytes);
}

void UploadControl::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    Q_EMIT cancelRequested();
}
