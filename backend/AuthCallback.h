#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

// Reading the URL a sign-in ends at ("stowy://login-callback?code=...").
namespace AuthCallback {

// The URL's parameters: its fragment read as a query, then its query items. A later item
// replaces an earlier one of the same name, so the query wins over the fragment, and an item
// without a value ("name" alone, no "=") removes the name. Values are percent-decoded; "+" is
// kept as it is.
QHash<QString, QString> parameters(const QUrl &url);

// The URL as an error text may show it: without user info, query and fragment, where codes and
// tokens travel.
QString displayText(const QUrl &url);

} // namespace AuthCallback
