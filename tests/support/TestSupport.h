#pragma once

#include "notch/DroppedItem.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace TestSupport {

// Path of a fixture file in tests/data.
QString dataPath(const QString &name);

// size bytes that look like a compressed file's; the same size gives the same bytes.
QByteArray randomBytes(qint64 size);

// The auth service's reply to a successful sign-in of userId (with the e-mail address, when there
// is one), with accessToken valid for an hour from now and the refresh token "refresh-1".
QJsonObject tokenReply(const QString &userId,
                       const QString &accessToken = QStringLiteral("access-1"),
                       const std::optional<QString> &email = QStringLiteral("ann@example.com"));

// A dropped item in one line: "file <url>", "link <url>" or "image <MIME type> <file name>".
QString describe(const DroppedItem &item);
QStringList describe(const QList<DroppedItem> &items);

// Collects what the code under test writes to standard error while it lives.
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    // Everything written so far (and stops the capture).
    QByteArray finish();

private:
    int m_savedFd = -1;
    int m_captureFd = -1;
    QByteArray m_captured;
};

} // namespace TestSupport

// Lets QCOMPARE print an optional text ("none" when absent); found by argument-dependent lookup.
char *toString(const std::optional<QString> &text);
