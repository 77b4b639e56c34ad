#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

// What the app shows about itself (web site host, server, version, whether it has a notch, what
// its outbox could not bring back at start) and the two web pages it links to. The values are
// fixed for the life of the process, but for that count, whose setter returns early when it is
// unchanged.
class AppInfo : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AppInfo is owned by the application")
    Q_PROPERTY(QString webSiteHost READ webSiteHost CONSTANT)
    Q_PROPERTY(QString serverText READ serverText CONSTANT)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(bool notchAvailable READ notchAvailable CONSTANT)
    Q_PROPERTY(bool waylandDragsReachNotch READ waylandDragsReachNotch CONSTANT)
    Q_PROPERTY(
        int unreadableWaitingCount READ unreadableWaitingCount NOTIFY unreadableWaitingCountChanged)

public:
    struct Values
    {
        QUrl webSiteURL;
        QUrl webAppURL;
        QUrl apiBaseURL;
        QString version;
        QString buildNumber;

        // The configuration and the compiled-in version of this build.
        static Values fromBuild();
    };

    // Opens a URL outside the app; the result is not looked at.
    using UrlOpener = std::function<void(const QUrl &)>;

    // Without openUrl, URLs go to the desktop's handler for them (the default browser).
    explicit AppInfo(Values values, UrlOpener openUrl = {}, QObject *parent = nullptr);

    QString webSiteHost() const { return m_values.webSiteURL.host(); }
    // The API's host, or an em dash when its URL has none.
    QString serverText() const;
    // "<version> (<build>)"; a missing part reads "0".
    QString versionText() const;

    // Whether the notch can be shown where the app runs: not in a Wayland session without
    // XWayland.
    bool notchAvailable() const;
    // Whether drags of Wayland programs reach the notch: not where the notch is on XWayland and
    // the compositor neither offers a layer shell nor hands drags to XWayland (weston). Asked of
    // the compositor once.
    bool waylandDragsReachNotch() const;

    // How many waiting items of an outbox database moved aside at an earlier start could not be
    // read back (OutboxStore::unreadableWaitingCount).
    int unreadableWaitingCount() const { return m_unreadableWaitingCount; }
    void setUnreadableWaitingCount(int count);

    Q_INVOKABLE void openWebSite() const;
    Q_INVOKABLE void openWebApp() const;

Q_SIGNALS:
    void unreadableWaitingCountChanged();

private:
    Values m_values;
    UrlOpener m_openUrl;
    mutable std::optional<bool> m_waylandDragsReachNotch;
    int m_unreadableWaitingCount = 0;
};
