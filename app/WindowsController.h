#pragma once

#include <QByteArray>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

class AppInfo;
class AuthManager;
class ProjectsStore;
class QQmlEngine;
class QQuickView;
class QQuickWindow;
class QWindow;
class SettingsStore;

// Makes, shows and closes the app's two ordinary windows: sign-in and settings. A window is made
// when it is shown and released once closed, with the QML engine when no window is left: a tray
// app spends nearly all its life with both closed. What the user sees of a window is remembered
// meanwhile, so that it comes back where it was left with what was typed in it.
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

    // The windows while they exist (for the app's other parts and tests).
    QQuickWindow *signInWindow() const;
    QQuickWindow *settingsWindow() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One window and what is kept of it between its lives.
    struct Slot
    {
        Slot(const QString &viewName, const QString &title, const QStringList &typedProperties);
        ~Slot();

        QString viewName;
        QString title;
        // The view's properties that hold typed texts.
        QStringList typedProperties;
        std::unique_ptr<QQuickView> view;
        // Where the user left it; a window shown for the first time is centred.
        std::optional<QPoint> position;
        // The texts being typed in it, by the names of its view's properties.
        QVariantMap typed;
    };

    void show(Slot &slot, QVariantMap properties);
    static void remember(Slot &slot);
    void releaseClosedWindows();
    void bringToFront(QWindow *window);
    std::unique_ptr<QQuickView> makeWindow(const QString &view, const QString &title,
                                           const QVariantMap &properties);

    QPointer<AuthManager> m_auth;
    QPointer<SettingsStore> m_settings;
    QPointer<ProjectsStore> m_projects;
    QPointer<AppInfo> m_appInfo;
    // Declared before the windows: their views belong to it and must go first.
    std::unique_ptr<QQmlEngine> m_engine;
    Slot m_signInSlot;
    Slot m_settingsSlot;
    bool m_releaseScheduled = false;
    QMetaObject::Connection m_sessionSubscription;
    QByteArray m_activationToken;
};
