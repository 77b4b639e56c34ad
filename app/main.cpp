#include "BuildConfig.h"
#include "accounts/WebAuthSession.h"
#include "app/AppEnvironment.h"
#include "app/DesktopNotifier.h"
#include "app/LaunchRequest.h"
#include "app/MenuBarContent.h"
#include "app/RecentMenu.h"
#include "app/Translations.h"
#include "app/TrayIcon.h"
#include "app/WindowsController.h"
#include "cli/SaveCommand.h"
#include "handover/HandoverSaves.h"
#include "handover/SingleInstance.h"
#include "notch/NotchViewModel.h"
#include "notch/NotchWindowController.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QMenu>
#include <QQmlEngineExtensionPlugin>
#include <QQuickWindow>
#include <cstdio>
#include <cstring>
#include <vector>

Q_IMPORT_QML_PLUGIN(StowyPlugin)

namespace {

constexpr char helpText[] = R"(Usage: stowy [URL or FILE...]
       stowy save [--project TITLE-OR-ID] [--json] PATH-OR-URL... | - | --clipboard
Save images, videos and links by dropping them on a notch at the top of the screen.

  URL            a stowy:// link, such as the sign-in link of a stowy e-mail; a stowy
                 that runs already takes it over
  FILE           an image or video to save once you say so (what "Open with stowy"
                 passes); stowy save saves without asking
  save           save files, links or the clipboard from a terminal; see stowy save --help
  --autostart    started at login: no window opens where no tray shows (the autostart
                 entry passes it)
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
    if (isSaveCommand(argc, argv))
        return runSaveCommand(argc, argv);
    if (answeredCommandLine(argc, argv))
        return 0;

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // Read before the application is made: Qt's X11 platform takes the startup notification.
    const LaunchRequest launch = LaunchRequest::take(arguments);

    std::vector<char *> qtArguments(argv, argv + argc);
    QByteArrayList platform;
    for (const QString &argument : platformArguments())
        platform.append(argument.toLocal8Bit());
    for (QByteArray &argument : platform)
        qtArguments.push_back(argument.data());
    int qtArgumentCount = int(qtArguments.size());
    qtArguments.push_back(nullptr);

    QApplication app(qtArgumentCount, qtArguments.data());
    // Qt Quick draws in software: the notch and the two windows are flat shapes and text, and a
    // GL driver would add about 100 MB to a process that runs all day. QT_QUICK_BACKEND still
    // chooses another renderer.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication::setOrganizationName(QStringLiteral("stowy"));
    QApplication::setApplicationName(QStringLiteral("stowy"));
    QApplication::setDesktopFileName(QStringLiteral("stowy"));
    QApplication::setQuitOnLastWindowClosed(false);
    Translations::install(&app);

    SingleInstance instance;
    if (instance.claim(launch.urls, launch.activationToken, launch.itemsToSave)
        == SingleInstance::Role::HandedOver)
        return 0;

    // Owned here, so that quitting takes the app down in order before Qt goes.
    AppEnvironment environment{AppEnvironment::Parts()};
    environment.setStartedAtLogin(launch.atLogin);
    QObject::connect(&instance, &SingleInstance::urlsReceived, &environment,
                     &AppEnvironment::openURLs);
    QObject::connect(&instance, &SingleInstance::reopened, &environment, &AppEnvironment::reopen);
    // `stowy save`, "Open with" (once asked) and the clipboard save through the notch's run.
    HandoverSaves saves(environment.notchVM(), environment.auth(), environment.projects());
    QObject::connect(&instance, &SingleInstance::saveRequested, &saves, &HandoverSaves::save);
    QObject::connect(&instance, &SingleInstance::saveCancelRequested, &saves,
                     &HandoverSaves::cancel);

    MenuBarContent menu(environment.auth(), environment.settings(), environment.windows(),
                        environment.appInfo());
    menu.setOutbox(environment.outbox());
    RecentMenu recent(environment.history(), environment.removal(), environment.outbox(),
                      environment.projects());
    // A failed save tried again goes through the notch as a new drop of the same file or link.
    recent.setResaver([vm = environment.notchVM()](const SaveRecord &record) {
        const DroppedItem item = record.kind == OutboxEntry::Kind::Link
            ? DroppedItem(DroppedWebURL{record.linkText})
            : DroppedItem(DroppedFile{QUrl::fromLocalFile(record.localPath)});
        vm->saveItems({item}, record.projectId, {});
    });
    menu.setRecent(&recent);
    QObject::connect(&menu, &MenuBarContent::saveClipboardRequested, &saves,
                     &HandoverSaves::saveClipboard);
    QObject::connect(&menu, &MenuBarContent::quitRequested, &app, &QApplication::quit);
    // A right-click on the notch opens the same menu, for desktops without a tray.
    environment.notch()->setShowMenu(
        [&menu](const QPoint &position) { menu.menu()->popup(position); });
    TrayIcon tray(menu.menu());
    QObject::connect(&tray, &TrayIcon::unavailable, &environment, &AppEnvironment::noTrayShown);
    tray.show();
    // Where no notification service runs, the tray tells what became of waiting items.
    environment.notifier()->setFallback(
        [&tray](const QString &title, const QString &body) { tray.showMessage(title, body); });

    // The window this start brings up, if any, comes to the front with the launch's token.
    environment.windows()->setActivationToken(launch.activationToken);
    environment.start();
    environment.openURLs(launch.urls);
    // Files the desktop opened with stowy are only saved once the user says so.
    if (!launch.itemsToSave.isEmpty())
        saves.save(Handover::SaveRequest::ofOpenedFiles(launch.itemsToSave), {});
    return app.exec();
}
