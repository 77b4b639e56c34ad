#pragma once

#include <QJsonObject>
#include <QString>

namespace TestSupport {

// The auth API's answer to a sign-in that worked ("/auth/v1/verify", "/auth/v1/token"): a
// session of userId that expires in an hour. The user has an e-mail address unless it is empty.
QJsonObject tokenReply(const QString &userId,
                       const QString &accessToken = QStringLiteral("access-1"),
                       const QString &email = QString());

} // namespace TestSupport
