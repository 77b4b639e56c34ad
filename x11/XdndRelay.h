#pragma once

#include <QObject>
#include <memory>
#include <xcb/xcb.h>

class QSocketNotifier;

// Takes XDND drags over the whole of a window that is drawn, and so shaped, only in part, and
// passes them on to it. XDND sources pick their target by the windows' outlines; where no
// compositor draws transparent pixels a window is cut to what it draws, so a drag just beside
// what is drawn would land on the window underneath. While it covers its target, an invisible
// (input-only) window of the same size lies just above it and answers the drag's source; every
// message goes on to the target as if the relay were the source, and every answer back to the
// source as if the relay were the target. The toolkit behind the target sees an ordinary drag.
class XdndRelay : public QObject
{
    Q_OBJECT

public:
    // A relay to target on the X11 display of the app's windows, or null when they are not on
    // X11 or the display cannot be reached.
    static std::unique_ptr<XdndRelay> create(xcb_window_t target, QObject *parent = nullptr);
    ~XdndRelay() override;

    // Lays the relay over the target where it is now, just above it, or takes it away. A drag
    // that is being dropped goes on to its end either way.
    void setCovering(bool covering);
    bool isCovering() const { return m_covering; }

    // The relay's own window, which drag sources see as the target.
    xcb_window_t window() const { return m_window; }

private:
    struct Atoms;
    XdndRelay(xcb_connection_t *connection, xcb_window_t root, xcb_window_t target,
              QObject *parent);

    void handleEvents();
    void handleMessage(const xcb_client_message_event_t &message);
    // Sends message to window as a client message from this relay: the first field, which names
    // the sending window in every XDND message, becomes the relay's window.
    void forward(xcb_client_message_event_t message, xcb_window_t to);
    void copyProperty(xcb_atom_t property, xcb_window_t from);

    xcb_connection_t *m_connection;
    xcb_window_t m_target;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    std::unique_ptr<Atoms> m_atoms;
    QSocketNotifier *m_notifier = nullptr;
    // The window of the drag source whose drag is being relayed, or none.
    xcb_window_t m_source = XCB_WINDOW_NONE;
    bool m_covering = false;
};
