#pragma once

#include "backend/UploadSource.h"

#include <QIODevice>

// A sequential, read-only device that yields prefix, then the source's bytes read in pieces,
// then suffix: the body of a streamed upload. Its size is fixed when it is made. A source file
// that shrinks makes the device fail (read() returns -1 and sourceBroken() is true) rather than
// send a body of the wrong length. The last bytes of a file (or of a piece of one) are held
// back, and the device fails the same way, when the file's size or modification time changed
// after it was opened: what went before them may be of the other version, or not all of the
// file, and a body that never ends is never stored. It cannot be rewound, so the network stack
// can never send its body a second time.
class UploadBodyDevice : public QIODevice
{
    Q_OBJECT

public:
    UploadBodyDevice(QByteArray prefix, UploadSource source, QByteArray suffix,
                     QObject *parent = nullptr);

    bool isSequential() const override { return true; }
    qint64 size() const override { return m_size; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override;
    // Refused without a warning: a body goes out once.
    bool seek(qint64) override { return false; }
    bool reset() override { return false; }

    // The source shrank, changed or could not be read: the body was cut off (errorString says
    // why).
    bool sourceBroken() const { return m_sourceBroken; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 readSource(char *data, qint64 maxSize);
    qint64 breakOff(const QString &reason);

    QByteArray m_prefix;
    UploadSource m_source;
    QByteArray m_suffix;
    qint64 m_size = 0;
    qint64 m_produced = 0;
    bool m_sourceBroken = false;
};
