#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>

class AppInfo;
class AuthManager;
class ProjectsStore;
class QQmlEngine;
class QQuickView;
class QQuickWindow;
class QWindow;
class SettingsStore;

// Makes, shows and closes the app's two ordinary windows: sign-in and settings. Each is made on
// first use and kept for the life of the process; closing it only hides it, so it comes back
// where it was left with what was typed in it.
class WindowsController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("WindowsController is owned by the application")

public:
    WindowsController(AuthManager *auth, SettingsStore *settings, ProjectsStore *projects,
                      AppInfo *appInfo, QObject *parent = nullptr);
    ~WindowsController() override;

    // Brings the sign-in window to the front, making it first if needed.
    Q_INVOKABLE void showSignIn();
    // Brings the settings window to the front, making it first if needed, and reloads the
    // projects so that the pin list is fresh.
    Q_INVOKABLE void showSettings();

    // The desktop's token of the launch that asked for the next window (startup notification
    // id or activation token): that window comes to the front with it. Used once.
    void setActivationToken(const QByteArray &token) { m_activationToken = token; }

    // From now on every session that arrives closes the sign-in window.
    void start();

    // The windows once made (for the app's other parts and tests).
    QQuickWindow *signInWindow() const;
    QQuickWindow *settingsWindow() const;

private:
    void bringToFront(QWindow *window);
    std::unique_ptr<QQuickView> makeWindow(const QString &view, const QString &title,
                                           const QVariantMap &properties);

    QPointer<AuthManager> m_auth;
    QPointer<SettingsStore> m_settings;
    QPointer<ProjectsStore> m_projects;
    QPointer<AppInfo> m_appInfo;
    // Declared before the windows: their views belong to it and must go first.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickView> m_signInWindow;
    std::unique_ptr<QQuickView> m_settingsWindow;
    QMetaObject::Connection m_sessionSubscription;
    QByteArray m_activationToken;
};
