#pragma once

#include <QObject>
#include <QString>
#include <functional>

// Shows a short message as a desktop notification (org.freedesktop.Notifications on the
// session bus). Where no notification service answers, the fallback shows it instead (the
// app passes the tray icon's message). Bodies name what was dropped and quote the server: a
// service that reads markup in bodies gets them escaped, so that they show as written; the
// summary is plain text to every service.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    using Fallback = std::function<void(const QString &title, const QString &body)>;

    explicit DesktopNotifier(QObject *parent = nullptr);

    void setFallback(Fallback fallback) { m_fallback = std::move(fallback); }
    void notify(const QString &title, const QString &body);

private:
    void send(const QString &title, const QString &body, bool markup);

    Fallback m_fallback;
};
