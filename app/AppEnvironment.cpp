#include "app/AppEnvironment.h"

#include "settings/SettingsStore.h"

AppEnvironment &AppEnvironment::shared()
{
    // Never released: the objects live until the process exits.
    static AppEnvironment *const environment = new AppEnvironment();
    return *environment;
}

AppEnvironment::AppEnvironment()
{
    m_settings = SettingsStore::createDefault().release();
    m_settings->setParent(this);
}

void AppEnvironment::start()
{
    if (m_started)
        return;
    m_started = true;
}

void AppEnvironment::openURLs(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return;
    const QUrl first = urls.constFirst();
    // Handed on from the event loop, after the caller has returned, as a background task would.
    QMetaObject::invokeMethod(
        this, [this, first]() { Q_EMIT callbackURLReceived(first); }, Qt::QueuedConnection);
}
