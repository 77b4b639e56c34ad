#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// The five deployment values the app reads. Each is resolved once, on first read, and fixed for
// the life of the process. The two backend values may be overridden by Secrets.plist in the
// app's resource folder; template placeholders there are ignored.
namespace Configuration {

QUrl apiBaseURL();
QString publishableKey();
QUrl callbackURL();
QUrl webAppURL();
QUrl webSiteURL();

// The text under key in the app's Secrets.plist, trimmed, or nothing on any problem.
std::optional<QString> secretsValue(const QString &key);

// Where Secrets.plist is looked for: <exe dir>/../share/stowy/Secrets.plist.
QString secretsPath();

// The lookup behind secretsValue, on a property-list file in XML or binary form.
std::optional<QString> secretsValueInFile(const QString &path, const QString &key);

// The resolution rules of the two overridable values, given what Secrets.plist holds.
QUrl resolveApiBaseURL(const std::optional<QString> &secretsURL);
QString resolvePublishableKey(const std::optional<QString> &secretsKey);

} // namespace Configuration
