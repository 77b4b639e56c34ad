#include "BuildConfig.h"
#include "app/AppEnvironment.h"
#include "app/DesktopNotifier.h"
#include "app/MenuBarContent.h"
#include "app/SingleInstance.h"
#include "app/TrayIcon.h"
#include "app/WindowsController.h"
#include "notch/NotchWindowController.h"

#include <QApplication>
#include <QMenu>
#include <QQmlEngineExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <cstdio>
#include <cstring>

Q_IMPORT_QML_PLUGIN(StowyPlugin)

namespace {

// The URLs the app was opened with (the desktop entry passes them as arguments).
QList<QUrl> urlsFromArguments(const QStringList &arguments)
{
    QList<QUrl> urls;
    for (const QString &argument : arguments.mid(1)) {
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            urls.append(url);
    }
    return urls;
}

constexpr char helpText[] = R"(Usage: stowy [URL...]
Save images, videos and links by dropping them on a notch at the top of the screen.

  URL            a stowy:// link, such as the sign-in link of a stowy e-mail; a stowy
                 that runs already takes it over
  -h, --help     show this help and exit
  -v, --version  show the version and exit

Qt's own options, such as -platform, apply as well.
)";

// Answers --help and --version. Called before any application object exists, so that it works
// without a display and never hands anything to a stowy that runs.
bool answeredCommandLine(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            std::fputs(helpText, stdout);
            return true;
        }
        if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-v") == 0) {
            std::printf("stowy %s (%s)\n", BuildConfig::version, BuildConfig::buildNumber);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (answeredCommandLine(argc, argv))
        return 0;

    // Under Wayland the notch needs X11 window placement: run through XWayland unless the user
    // asked for a platform.
    if (qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    // Qt Quick draws in software: the notch and the two windows are flat shapes and text, and a
    // GL driver would add about 100 MB to a process that runs all day. QT_QUICK_BACKEND still
    // chooses another renderer.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication::setOrganizationName(QStringLiteral("stowy"));
    QApplication::setApplicationName(QStringLiteral("stowy"));
    QApplication::setDesktopFileName(QStringLiteral("stowy"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The windows' controls follow the desktop's palette, unless the user chose a style.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        QQuickStyle::setStyle(QStringLiteral("Fusion"));

    const QList<QUrl> urls = urlsFromArguments(QApplication::arguments());
    SingleInstance instance;
    if (instance.claim(urls) == SingleInstance::Role::HandedOver)
        return 0;

    AppEnvironment &environment = AppEnvironment::shared();
    QObject::connect(&instance, &SingleInstance::urlsReceived, &environment,
                     &AppEnvironment::openURLs);

    MenuBarContent menu(environment.auth(), environment.settings(), environment.windows(),
                        environment.appInfo());
    menu.setOutbox(environment.outbox());
    QObject::connect(&menu, &MenuBarContent::quitRequested, &app, &QApplication::quit);
    // A right-click on the notch opens the same menu, for desktops without a tray.
    environment.notch()->setShowMenu(
        [&menu](const QPoint &position) { menu.menu()->popup(position); });
    TrayIcon tray(menu.menu());
    // Without a tray the menu's way to settings is missing: open the settings window instead.
    QObject::connect(&tray, &TrayIcon::unavailable, environment.windows(),
                     &WindowsController::showSettings);
    tray.show();
    // Where no notification service runs, the tray tells what became of waiting items.
    environment.notifier()->setFallback(
        [&tray](const QString &title, const QString &body) { tray.showMessage(title, body); });

    environment.start();
    environment.openURLs(urls);
    return app.exec();
}
