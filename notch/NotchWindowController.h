#pragma once

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

class AuthManager;
class LayerSurface;
class NotchDropView;
class NotchViewModel;
class ProjectsStore;
class QQmlEngine;
class SaveQuestionWindow;
class QQuickItem;
class QQuickWindow;
class QScreen;
class SettingsStore;
class WindowInputRelay;
class X11DesktopWatch;
class XdndRelay;

// Owns the notch panel: a frameless, transparent window at the top of the screen, below any top
// panel unless the user puts it over it, that stays above every other window (full-screen ones
// included), never takes focus and lets the pointer through everywhere but on the notch itself;
// drags are taken anywhere on the panel. It is built once by start(), re-placed whenever the
// screens, their work areas or the position preference change, and shown or hidden by the
// notchEnabled preference.
//
// While the card asks whether to save files opened with the app, the panel takes the keyboard,
// so that Return and Escape answer, and gives it back to the window that had it afterwards.
// Where the panel is not shown, a small window asks instead.
class NotchWindowController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("NotchWindowController is owned by the application")

public:
    // Nothing happens until start().
    NotchWindowController(NotchViewModel *vm, AuthManager *auth, SettingsStore *settings,
                          ProjectsStore *projects, QObject *parent = nullptr);
    ~NotchWindowController() override;

    // What a click on the notch's sign-in invitation does (the app opens its sign-in window).
    void setShowSignIn(std::function<void()> showSignIn);
    // What a right-click on the notch does, given the pointer's global position (the app pops
    // up its tray menu there, for desktops without a tray).
    void setShowMenu(std::function<void(const QPoint &)> showMenu);

    // What the notch's views ask for: the sign-in window, and the menu at a global position.
    Q_INVOKABLE void showSignIn();
    Q_INVOKABLE void showMenu(const QPointF &globalPosition);

    // Builds the panel, subscribes to the preference and the screens, places the panel, and
    // shows or hides it. Call once.
    void start();

    // The panel and its parts once built (null before start(), or when there was no screen).
    QQuickWindow *panel() const { return m_panel.get(); }
    NotchDropView *container() const { return m_container; }
    QQuickItem *rootView() const { return m_rootView; }
    // The part of the panel that takes the pointer now: all of it while a drag is under way, none
    // while the drop relay or a Wayland surface takes input for it.
    QRegion inputRegion() const { return QRegion(m_mask); }
    // The native Wayland surface that takes the pointer and drags for the panel where the
    // compositor offers a layer shell; null elsewhere.
    LayerSurface *waylandInput() const { return m_waylandInput.get(); }
    // The window that asks before saving where the panel is not shown; null until first needed.
    SaveQuestionWindow *questionWindow() const { return m_questionWindow.get(); }

private:
    bool buildPanel();
    void installContainerCallbacks();
    bool createRootView();
    void subscribe();
    void watchScreen(QScreen *screen);
    void placePanel(const QScreen *leaving = nullptr);
    void applyPreference();
    void watchDesktop();
    void takeWaylandInput();
    void updateDropRelay();
    // Whether a compositor draws the panel's transparent parts (always so but on bare X11).
    bool isComposited() const;
    // Asks the view model's question on the card, or in a window where the card is not shown.
    void followQuestion();
    void setTakesKeyboard(bool takes);

private Q_SLOTS:
    void updateMask();

private:
    QPointer<NotchViewModel> m_vm;
    QPointer<AuthManager> m_auth;
    QPointer<SettingsStore> m_settings;
    QPointer<ProjectsStore> m_projects;
    std::function<void()> m_showSignIn;
    std::function<void(const QPoint &)> m_showMenu;

    // Declared before the panel: the views in the panel belong to it and must go first.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_panel;
    NotchDropView *m_container = nullptr;
    QQuickItem *m_rootView = nullptr;
    std::unique_ptr<X11DesktopWatch> m_desktop;
    // Takes drags beside the notch's body where the window is cut to it (no compositor).
    std::unique_ptr<XdndRelay> m_dropRelay;
    // Over the panel, where drags of Wayland programs cannot reach it on XWayland.
    std::unique_ptr<LayerSurface> m_waylandInput;
    std::unique_ptr<WindowInputRelay> m_waylandRelay;
    // Raises the panel once over whatever was stacked above it since the last pass.
    QTimer m_raise;
    QRect m_mask;
    QRegion m_shape;
    std::unique_ptr<SaveQuestionWindow> m_questionWindow;
    bool m_takesKeyboard = false;
    // The X11 window that had the keyboard before the panel took it.
    quint32 m_focusBefore = 0;
};
