/*
 * Answers what the settings windows show about the app: fixed values from the build configuration,
 * the API host, the version text, and whether the notch and Wayland drags to it work on this
 * platform. The URL opener falls back to the desktop's handler when none is given, so openWebSite
 * and openWebApp never call an empty function.
 */
#include "app/AppInfo.h"

#include "BuildConfig.h"
#include "app/Configuration.h"
#include "app/LaunchRequest.h"
#include "wayland/WaylandDragPath.h"

#include <QDesktopServices>
#include <QGuiApplication>

AppInfo::Values AppInfo::Values::fromBuild()
{
    return {Configuration::webSiteURL(), Configuration::webAppURL(), Configuration::apiBaseURL(),
            QString::fromUtf8(BuildConfig::version), QString::fromUtf8(BuildConfig::buildNumber)};
}

AppInfo::AppInfo(Values values, UrlOpener openUrl, QObject *parent)
    : QObject(parent)
    , m_values(std::move(values))
    , m_openUrl(std::move(openUrl))
{
    if (!m_openUrl)
        m_openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

QString AppInfo::serverText() const
{
    const QString host = m_values.apiBaseURL.host();
    return host.isEmpty() ? QStringLiteral("\u2014") : host;
}

bool AppInfo::notchAvailable() const
{
    return notchAvailableOn(QGuiApplication::platformName());
}

bool AppInfo::waylandDragsReachNotch() const
{
    // Worked out on the first ask and kept in the mutable optional, since the drag path is asked
    // of the compositor. It is true where no notch is shown or the platform is not xcb, so it is
    // false only for a notch on XWayland with no drag path.
    if (!m_waylandDragsReachNotch) {
        m_waylandDragsReachNotch = !notchAvailable()
            || QGuiApplication::platformName() != QLatin1String("xcb")
            || waylandDragPath() != WaylandDragPath::None;
    }
    return *m_waylandDragsReachNotch;
}

QString AppInfo::versionText() const
{
    auto orZero = [](const QString &text) { return text.isEmpty() ? QStringLiteral("0") : text; };
    // An empty build number with version "1.2" reads "1.2 (0)".
    return QStringLiteral("%1 (%2)").arg(orZero(m_values.version), orZero(m_values.buildNumber));
}

void AppInfo::setUnreadableWaitingCount(int count)
{
    // Returning without a signal when the count is the same keeps bindings to the property from
    // being evaluated again.
    if (count == m_unreadableWaitingCount)
        return;
    m_unreadableWaitingCount = count;
    Q_EMIT unreadableWaitingCountChanged();
}

void AppInfo::openWebSite() const
{
    m_openUrl(m_values.webSiteURL);
}

void AppInfo::openWebApp() const
{
    m_openUrl(m_values.webAppURL);
}
