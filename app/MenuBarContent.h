#pragma once

#include <QObject>
#include <QPointer>

class QMenu;
class SettingsStore;

// The tray icon's menu. It is rebuilt whenever one of the stores it shows publishes.
class MenuBarContent : public QObject
{
    Q_OBJECT

public:
    MenuBarContent(SettingsStore *settings, QObject *parent = nullptr);
    ~MenuBarContent() override;

    QMenu *menu() const { return m_menu; }
    void rebuild();

Q_SIGNALS:
    void quitRequested();

private:
    SettingsStore *m_settings;
    QMenu *m_menu;
};
