#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

class SettingsStore;

// The composition root: creates every long-lived object of the app once, in a fixed order, and
// owns them until the process exits.
class AppEnvironment : public QObject
{
    Q_OBJECT

public:
    // The one environment of the process, created on first use (main thread).
    static AppEnvironment &shared();

    SettingsStore *settings() const { return m_settings; }

    // Starts the long-lived objects once; later calls do nothing.
    void start();
    bool isStarted() const { return m_started; }

    // URLs the app was opened with: only the first is passed on, as a sign-in callback.
    void openURLs(const QList<QUrl> &urls);

Q_SIGNALS:
    // The URL that openURLs passes on; the accounts subsystem completes sign-ins from it.
    void callbackURLReceived(const QUrl &url);

private:
    AppEnvironment();

    bool m_started = false;
    SettingsStore *m_settings = nullptr;
};
