#pragma once

#include <QByteArray>
#include <QString>

namespace DevServer {

// The stand-in for a provider's sign-in page: continue as the demo user, or cancel. Both
// buttons post the flow's state to the callback; continuing also posts the run's secret
// ("dev_secret"), which the page asks for.
QByteArray providerPage(const QString &provider, const QString &email, const QString &state);

// A small page that explains why a browser sign-in step failed.
QByteArray problemPage(const QString &title, const QString &message);

} // namespace DevServer
