#include "app/MenuBarContent.h"

#include "settings/SettingsStore.h"

#include <QMenu>

MenuBarContent::MenuBarContent(SettingsStore *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_menu(new QMenu)
{
    connect(m_settings, &SettingsStore::notchEnabledChanged, this, &MenuBarContent::rebuild);
    rebuild();
}

MenuBarContent::~MenuBarContent()
{
    delete m_menu;
}

void MenuBarContent::rebuild()
{
    m_menu->clear();

    QAction *notch = m_menu->addAction(tr("Show notch drop zone"));
    notch->setCheckable(true);
    notch->setChecked(m_settings->notchEnabled());
    connect(notch, &QAction::toggled, m_settings, &SettingsStore::setNotchEnabled);

    m_menu->addSeparator();

    QAction *quit = m_menu->addAction(tr("Quit stowy"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, &MenuBarContent::quitRequested);
}
