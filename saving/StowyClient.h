#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <optional>

class AuthManager;
class BackendClient;
class UploadSource;

// Saves one dropped thing to the signed-in user's account. A file or an image is uploaded into
// the bucket "uploads" at "<user id>/<new UUID>.<extension>" and recorded as one row of "items",
// plus one row of "project_items" when it was dropped on a project; a link goes to the
// procedure "save_item", or "save_item_to_project" with a project.
//
// Every operation reads the session afresh; the client keeps nothing between calls. Failures are
// thrown: StowyError, FileReadError (saveFile), or the backend client's errors unchanged. Files
// and images are checked before anything is sent, in this order: the file can be opened and is
// a regular file, a session exists, the size is within the limit, the type is an image or a
// video. Nothing is retried or rolled back: an object uploaded before its row failed stays.
//
// Operations run on the main thread, one at a time (the notch's save run awaits each).
class StowyClient : public QObject
{
    Q_OBJECT

public:
    // The most bytes one file or image may have (50 MB).
    static constexpr qint64 uploadLimitBytes = 50 * 1024 * 1024;

    // auth gives the session and the backend client; it must outlive the client's operations.
    explicit StowyClient(AuthManager *auth, QObject *parent = nullptr);

    // Saves the local file url names, typed by its extension. The file is opened once and sent
    // as it is read; one over the limit is never read.
    QCoro::Task<> saveFile(QUrl url, std::optional<QString> projectId);
    // Saves bytes held in memory (a dropped image) as filename (may be empty) of mimeType.
    QCoro::Task<> upload(QByteArray data, QString filename, QString mimeType,
                         std::optional<QString> projectId);
    // Saves the first web link in text. Throws StowyError::Code::invalidURL when there is none.
    QCoro::Task<> saveLink(QString text, std::optional<QString> projectId);

private:
    QCoro::Task<> store(UploadSource data, QString filename, QString mimeType,
                        std::optional<QString> projectId);
    // The backend client for the next request; throws a cancellation when this client or the
    // auth manager went away while an operation waited.
    static BackendClient *backendOf(const QPointer<StowyClient> &client);

    QPointer<AuthManager> m_auth;
};
