#pragma once

#include "backend/UploadSource.h"

#include <QIODevice>

// A sequential, read-only device that yields prefix, then the source's bytes read in pieces,
// then suffix: the body of a streamed upload. Its size is fixed when it is made, so a source
// file that grows afterwards is sent at the size taken; one that shrinks makes the device fail
// (read() returns -1 and sourceShrank() is true) rather than send a body of the wrong length.
// It cannot be rewound, so the network stack can never send its body a second time.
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

    bool sourceShrank() const { return m_sourceShrank; }
    bool sourceFailed() const { return m_sourceFailed; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 readSource(char *data, qint64 maxSize);

    QByteArray m_prefix;
    UploadSource m_source;
    QByteArray m_suffix;
    qint64 m_size = 0;
    qint64 m_produced = 0;
    bool m_sourceShrank = false;
    bool m_sourceFailed = false;
};
