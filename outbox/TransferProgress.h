#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// How far the upload of one item has got: bytes the server confirmed plus those of the piece
// under way, out of the file's size. QML reads it as the value type "transferProgress".
class TransferProgress
{
    Q_GADGET
    QML_VALUE_TYPE(transferProgress)
    Q_PROPERTY(bool isKnown READ isKnown CONSTANT)
    Q_PROPERTY(double fraction READ fraction CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)

public:
    TransferProgress() = default;
    TransferProgress(qint64 sentBytes, qint64 totalBytes);

    qint64 sentBytes() const { return m_sentBytes; }
    qint64 totalBytes() const { return m_totalBytes; }
    // Whether an upload is under way and its size known.
    bool isKnown() const { return m_totalBytes > 0; }
    // 0 to 1.
    double fraction() const;
    // "12 of 45 MB" (megabytes of 1,000,000 bytes, as file managers count them).
    QString text() const;

    friend bool operator==(const TransferProgress &, const TransferProgress &) = default;

private:
    qint64 m_sentBytes = 0;
    qint64 m_totalBytes = 0;
};

Q_DECLARE_METATYPE(TransferProgress)
