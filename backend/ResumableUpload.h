#pragma once

#include "backend/StorageRequests.h"
#include "backend/UploadSource.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>

class BackendClient;
class UploadControl;

// One file sent to the storage service as a resumable upload (TUS 1.0.0): created once, then
// appended to in pieces of StorageRequests::resumableChunkBytes, each confirmed by the server
// before the next goes. The control hears of every confirmed offset (its resume point, which
// the caller keeps) and of the bytes under way.
//
// Given a resume point, the upload asks the server where that upload stands and goes on from
// there; it never makes a second upload while the first can be carried on. A reply lost in the
// middle is handled the same way: the server is asked, and only what it lacks is sent again.
// An upload the server no longer knows (404 or 410: uploads expire) starts over once. A
// cancelled upload is ended on the server and throws a cancellation.
class ResumableUpload
{
public:
    struct Target
    {
        QString bucket;
        QString path;
        QString contentType;
        QString cacheControl;
        bool upsert = false;
    };

    // endpoint: the service's "upload/resumable" address. client and control must outlive
    // run() or be gone for good (then run() ends with a cancellation).
    ResumableUpload(BackendClient *client, QUrl endpoint, Target target, UploadSource data,
                    UploadControl *control);

    QCoro::Task<UploadedObject> run();

private:
    QCoro::Task<QUrl> create();
    QCoro::Task<qint64> serverOffset(QUrl uploadURL);
    QCoro::Task<qint64> append(QUrl uploadURL, qint64 offset);
    QCoro::Task<> endOnServer(QUrl uploadURL);
    // Where the upload goes on after a failure of one piece; rethrows what cannot be mended.
    QCoro::Task<qint64> recover(std::exception_ptr failure, QUrl uploadURL);
    void confirm(const QUrl &uploadURL, qint64 offset);
    BackendClient &client() const;

    QPointer<BackendClient> m_client;
    const QUrl m_endpoint;
    const Target m_target;
    const UploadSource m_data;
    QPointer<UploadControl> m_control;
};
