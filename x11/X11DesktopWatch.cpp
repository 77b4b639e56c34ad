/*
 * Watches, on a connection of its own, who owns the compositing-manager and drag selections and
 * which top-level windows are mapped or configured, and turns these into the watch's signals.
 * create checks the XFixes extension first, since selection events come only through it. Events
 * are drained whenever the socket is readable and again after each blocking reply, which can pull
 * events off the socket unannounced. Once a drag starts, a 100 ms timer polls the pointer buttons,
 * because no event tells when another program's drag ends.
 */
#include "x11/X11DesktopWatch.h"

#include "x11/X11.h"

#include <QByteArray>
#include <QSocketNotifier>
#include <cstdlib>
#include <xcb/xfixes.h>

namespace {

template<typename Reply> using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

// A drag is under way while the button that started it is held.
constexpr uint16_t anyButton = XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3
    | XCB_BUTTON_MASK_4 | XCB_BUTTON_MASK_5;

} // namespace

std::unique_ptr<X11DesktopWatch> X11DesktopWatch::create(QObject *parent)
{
    const std::optional<DisplayConnection> display = openDisplayConnection();
    if (!display)
        return nullptr;
    xcb_connection_t *connection = display->connection;
    // XFixes needs its version queried before its requests are used; without a reply the
    // connection is closed and no watch is made.
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    ReplyPointer<xcb_xfixes_query_version_reply_t> version(
        xfixes && xfixes->present ? xcb_xfixes_query_version_reply(
            connection, xcb_xfixes_query_version(connection, 5, 0), nullptr)
                                  : nullptr,
        &std::free);
    if (!version) {
        // The connection is closed here until a watch owns it; from then on the destructor closes
        // it.
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11DesktopWatch>(new X11DesktopWatch(*display, parent));
}

X11DesktopWatch::X11DesktopWatch(const DisplayConnection &display, QObject *parent)
    : QObject(parent)
    , m_connection(display.connection)
    , m_root(display.root)
{
    xcb_connection_t *connection = display.connection;
    const int screenNumber = display.screenNumber;
    // XFixes events are numbered from the extension's first event, so a selection notify is
    // recognised by this sum.
    m_selectionNotify = xcb_get_extension_data(connection, &xcb_xfixes_id)->first_event
        + XCB_XFIXES_SELECTION_NOTIFY;
    // The compositing selection is per screen: _NET_WM_CM_S0 for screen 0.
    m_compositorSelection
        = internAtom(connection, ("_NET_WM_CM_S" + QByteArray::number(screenNumber)).constData());
    m_dragSelection = internAtom(connection, "XdndSelection");

    // A new owner, the owner's window destroyed or its client closed each may change whether a
    // compositor runs; for the drag selection only new owners matter, as the drag's end is found
    // by polling the pointer.
    xcb_xfixes_select_selection_input(connection, m_root, m_compositorSelection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_xfixes_select_selection_input(connection, m_root, m_dragSelection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    const uint32_t substructure = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Substructure notify on the root brings the map and configure events of top-level windows
    // that handleEvent turns into windowRestacked.
    xcb_change_window_attributes(connection, m_root, XCB_CW_EVENT_MASK, &substructure);
    ReplyPointer<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, m_compositorSelection), nullptr),
        &std::free);
    // Asked after selecting input, so a change between the two still arrives as an event.
    m_composited = owner && owner->owner != XCB_WINDOW_NONE;

    m_pointerCheck.setInterval(100);
    connect(&m_pointerCheck, &QTimer::timeout, this, &X11DesktopWatch::checkPointer);
    m_notifier
        = new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11DesktopWatch::handleEvents);
    xcb_flush(connection);
    // Events may already be queued from the replies above, and the socket would not announce them.
    handleEvents();
}

X11DesktopWatch::~X11DesktopWatch()
{
    delete m_notifier;
    xcb_disconnect(m_connection);
}

void X11DesktopWatch::handleEvents()
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        handleEvent(event);
        std::free(event);
    }
    // A broken connection would leave nothing more to read; the notifier is turned off so it stops
    // calling in.
    if (xcb_connection_has_error(m_connection))
        m_notifier->setEnabled(false);
}

void X11DesktopWatch::handleEvent(const xcb_generic_event_t *event)
{
    // The top bit marks events sent by another client; it is masked so those are handled as well.
    const uint8_t type = event->response_type & 0x7f;
    if (type == m_selectionNotify) {
        const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
        if (notify->selection == m_compositorSelection)
            setComposited(notify->owner != XCB_WINDOW_NONE);
        else if (notify->selection == m_dragSelection && notify->owner != XCB_WINDOW_NONE) {
            // Checked at each start, since one drag may come from the window manager and the next
            // from a program.
            m_dragFromCompositor = isWindowManagers(notify->owner);
            setDragging(true);
        }
    } else if (type == XCB_MAP_NOTIFY) {
        // Menus and tooltips (override-redirect windows) are left to come and go above.
        if (!reinterpret_cast<const xcb_map_notify_event_t *>(event)->override_redirect)
            Q_EMIT windowRestacked();
    } else if (type == XCB_CONFIGURE_NOTIFY) {
        if (!reinterpret_cast<const xcb_configure_notify_event_t *>(event)->override_redirect)
            Q_EMIT windowRestacked();
    }
}

// Whether window was made by the window manager's client: the client that made the window the
// root names as the window manager's own.
bool X11DesktopWatch::isWindowManagers(xcb_window_t window) const
{
    ReplyPointer<xcb_get_property_reply_t> check(
        xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, false, m_root,
                             internAtom(m_connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW,
                             0, 1),
            nullptr),
        &std::free);
    // Without the property, or with less than 4 bytes of value, no window manager is known and the
    // answer is false.
    if (!check || check->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(check.get()) < 4)
        return false;
    const auto manager = *static_cast<const xcb_window_t *>(xcb_get_property_value(check.get()));
    // The bits of an id outside the mask name the client that made it.
    const uint32_t clientBits = ~xcb_get_setup(m_connection)->resource_id_mask;
    // Only the client part is compared: with a mask of 0x001fffff, ids 0x01400005 and 0x0140a000
    // both keep 0x01400000 and match.
    return (window & clientBits) == (manager & clientBits);
}

void X11DesktopWatch::setComposited(bool composited)
{
    if (composited == m_composited)
        return;
    m_composited = composited;
    Q_EMIT compositedChanged();
}

void X11DesktopWatch::setDragging(bool dragging)
{
    // Started even while already dragging, so a new drag restarts the 100 ms wait; stopped even
    // when already idle.
    if (dragging)
        m_pointerCheck.start();
    else
        m_pointerCheck.stop();
    if (dragging == m_dragging)
        return;
    m_dragging = dragging;
    Q_EMIT draggingChanged();
}

void X11DesktopWatch::checkPointer()
{
    ReplyPointer<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr),
        &std::free);
    // A failed query also ends the drag, so a lost connection never leaves it on.
    if (!pointer || !(pointer->mask & anyButton))
        setDragging(false);
    // Events read while waiting for the answer are not announced by the socket.
    handleEvents();
}
