#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <xcb/xcb.h>

class QSocketNotifier;
struct DisplayConnection;

// Watches what other programs do on the X11 display that a window floating over every other one
// has to follow: whether a compositing manager runs (without one, transparent pixels show black),
// whether a drag is under way anywhere (XDND sources pick their target by the windows' shapes),
// and other windows being mapped or raised (a window manager may stack them over ours). It has a
// connection of its own, so that the event masks it needs leave the toolkit's alone.
class X11DesktopWatch : public QObject
{
    Q_OBJECT

public:
    // A watch of the display the app's windows are on, or null when they are not on X11.
    static std::unique_ptr<X11DesktopWatch> create(QObject *parent = nullptr);
    ~X11DesktopWatch() override;

    // Whether a compositing manager owns the screen's _NET_WM_CM_S selection.
    bool isComposited() const { return m_composited; }
    // Whether a drag has started and a pointer button is still held.
    bool isDragging() const { return m_dragging; }
    // Whether the drag comes from the window manager: in a Wayland session, the compositor
    // handing the drag of a Wayland program on to X11 windows.
    bool isDragFromCompositor() const { return m_dragFromCompositor; }

Q_SIGNALS:
    void compositedChanged();
    void draggingChanged();
    // A window the window manager looks after was mapped or moved in the stacking order.
    void windowRestacked();

private:
    X11DesktopWatch(const DisplayConnection &display, QObject *parent);

    void handleEvents();
    void handleEvent(const xcb_generic_event_t *event);
    bool isWindowManagers(xcb_window_t window) const;
    void setComposited(bool composited);
    void setDragging(bool dragging);
    // Ends the drag once no pointer button is held any more.
    void checkPointer();

    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_compositorSelection = XCB_ATOM_NONE;
    xcb_atom_t m_dragSelection = XCB_ATOM_NONE;
    uint8_t m_selectionNotify = 0;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_pointerCheck;
    bool m_composited = false;
    bool m_dragging = false;
    bool m_dragFromCompositor = false;
};
