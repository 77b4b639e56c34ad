#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <memory>
#include <optional>

// The bytes of an upload: either bytes already in memory or a file that was opened once and
// whose size was taken at that moment. A file is read in pieces while it is sent, never held
// in memory whole and never memory-mapped (a mapped file that another program truncates kills
// the process). Copies share the same bytes or the same open file.
class UploadSource
{
public:
    static UploadSource fromBytes(QByteArray bytes);
    // file must be open for reading; its current size is the size of the upload.
    static UploadSource fromOpenFile(std::shared_ptr<QFile> file);
    // Opens the file at path; nothing when it cannot be opened (errorString says why).
    static std::optional<UploadSource> openFile(const QString &path,
                                                QString *errorString = nullptr);

    qint64 size() const { return m_size; }
    bool isFile() const { return m_file != nullptr; }
    // The length bytes from offset on, sharing the same bytes or open file: one piece of a
    // resumable upload. offset and length must lie within the source.
    UploadSource slice(qint64 offset, qint64 length) const;

    // Copies up to maxSize bytes from offset into data. Returns the count copied, 0 when the
    // source ends before offset + maxSize would be reached with nothing left to copy (a file
    // that shrank), or -1 on a read error.
    qint64 read(qint64 offset, char *data, qint64 maxSize) const;
    // Whether the file's size or modification time differ from those it had when it was
    // opened: what was read of it may then belong to another version. Never for bytes.
    bool hasChanged() const;
    // What a user is told of an upload stopped because its file changed.
    static QString changedText();
    QString errorString() const;

private:
    UploadSource() = default;

    QByteArray m_bytes;
    std::shared_ptr<QFile> m_file;
    qint64 m_start = 0; // where this source begins in the bytes or the file
    qint64 m_fileSize = 0; // the whole file's, when it was opened
    QDateTime m_fileModified;
    qint64 m_size = 0;
};
