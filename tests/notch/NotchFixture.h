#pragma once

#include "devserver/DevServerFixture.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPoint>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class AuthManager;
class NotchViewModel;
class NotchWindowController;
class Outbox;
class ProjectsStore;
class QQuickItem;
class QQuickWindow;
class SaveHistory;
class SaveRemoval;
class SettingsStore;
class StowyClient;

// The notch as the app puts it together, against a stowy-devserver in this process: auth
// manager, save client, projects store, settings (in a scratch folder), view model, and the
// window controller, started. Secrets stay in memory (tests run without a session bus).
class NotchFixture
{
public:
    NotchFixture();
    ~NotchFixture();

    // Empty when everything is up, else what failed.
    QString failure() const { return m_failure; }

    // Signs the app in as email by the e-mailed code and waits for the session and the first
    // load of the projects. Answers what failed, or an empty text.
    QString signIn(const QString &email = QStringLiteral("ann@example.com"));
    // Adds a project of the user email (signing that user in on a side channel the first time)
    // and answers its id, or an empty text on failure. fields adds to or replaces the defaults.
    QString addProject(const QString &title, const QJsonObject &fields = {},
                       const QString &email = QStringLiteral("ann@example.com"));
    // Saves drops through an outbox in the scratch folder, with its history and removal, as the
    // app does: the outcome card then offers "Undo".
    void saveThroughOutbox();
    // Reloads the projects and pins ids.
    void pin(const QStringList &ids);
    // The items the devserver holds, as GET /dev/items gives them.
    QJsonArray savedItems();

    QQuickWindow *panel() const;
    QQuickItem *rootView() const;
    // The item of the notch's views named objectName (null when there is none).
    QQuickItem *item(const QString &objectName) const;
    // The centre of item in the panel's coordinates.
    static QPoint centreOf(const QQuickItem *item);
    // Waits until the notch body has the size it is heading for (its spring has settled).
    bool waitUntilSettled();

    DevServerTest::DevServerFixture &server() { return *m_server; }
    AuthManager &auth() const { return *m_auth; }
    ProjectsStore &projects() const { return *m_projects; }
    SettingsStore &settings() const { return *m_settings; }
    NotchViewModel &vm() const { return *m_vm; }
    NotchWindowController &controller() const { return *m_controller; }

    // How often the notch asked for the sign-in window and for the menu, and where the menu was.
    int signInRequests = 0;
    int menuRequests = 0;
    QPoint menuPosition;

private:
    std::unique_ptr<DevServerTest::DevServerFixture> m_server;
    std::unique_ptr<DevServerTest::DevServerClient> m_browser;
    std::optional<DevServerTest::SignedInUser> m_projectOwner;
    QTemporaryDir m_scratch;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<AuthManager> m_auth;
    std::unique_ptr<StowyClient> m_client;
    std::unique_ptr<ProjectsStore> m_projects;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<Outbox> m_outbox;
    std::unique_ptr<SaveHistory> m_history;
    std::unique_ptr<SaveRemoval> m_removal;
    std::unique_ptr<NotchViewModel> m_vm;
    std::unique_ptr<NotchWindowController> m_controller;
    int m_projectPosition = 0;
    QString m_failure;
};
