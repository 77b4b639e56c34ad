#include "app/LaunchRequest.h"

#include "handover/SingleInstance.h"
#include "settings/LoginItem.h"

#include <QFileInfo>
#include <xcb/xcb.h>

LaunchRequest LaunchRequest::take(const QStringList &arguments)
{
    LaunchRequest request;
    for (const QString &argument : arguments.mid(1)) {
        if (argument == LoginItem::autostartArgument()) {
            request.atLogin = true;
            continue;
        }
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile())
            request.itemsToSave.append(url);
        else if (url.isValid() && !url.scheme().isEmpty())
            request.urls.append(url);
        else if (const QFileInfo file(argument); file.isFile())
            request.itemsToSave.append(QUrl::fromLocalFile(file.absoluteFilePath()));
    }
    request.activationToken = SingleInstance::takeActivationToken();
    return request;
}

namespace {

// Whether the X server DISPLAY names takes a connection (XWayland may be started on demand by
// this very connection).
bool displayAnswers()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

// Whether QT_QPA_PLATFORM's first choice is Qt's Wayland platform ("wayland", "wayland-egl", or
// a list such as "wayland;xcb").
bool asksForWayland(const QByteArray &qtPlatform)
{
    return qtPlatform.trimmed().startsWith("wayland");
}

} // namespace

QStringList platformArgumentsFor(const QByteArray &qtPlatform, bool hasDisplay,
                                 bool displayReachable, bool onWayland)
{
    if (!hasDisplay)
        return {};
    if (!qtPlatform.isEmpty() && !asksForWayland(qtPlatform))
        return {};
    if (!displayReachable && onWayland)
        return {};
    return {QStringLiteral("-platform"), QStringLiteral("xcb")};
}

QStringList platformArguments()
{
    const bool hasDisplay = !qEnvironmentVariableIsEmpty("DISPLAY");
    const QByteArray qtPlatform = qgetenv("QT_QPA_PLATFORM");
    const bool wouldUseX11 = qtPlatform.isEmpty() || asksForWayland(qtPlatform);
    const bool onWayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // Only asked where the answer matters: on Wayland, with the choice left to this function.
    const bool reachable = hasDisplay && wouldUseX11 && onWayland ? displayAnswers() : true;
    return platformArgumentsFor(qtPlatform, hasDisplay, reachable, onWayland);
}

bool notchAvailableOn(const QString &platformName)
{
    return !platformName.startsWith(QLatin1String("wayland"));
}
