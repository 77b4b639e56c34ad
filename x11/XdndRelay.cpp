#include "x11/XdndRelay.h"

#include "x11/X11.h"

#include <QSocketNotifier>
#include <cstdlib>

namespace {

template<typename Reply> using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

// The protocol version the relay speaks to sources; the target's toolkit answers in its own.
constexpr uint32_t xdndVersion = 5;

} // namespace

struct XdndRelay::Atoms
{
    explicit Atoms(xcb_connection_t *connection)
        : aware(internAtom(connection, "XdndAware"))
        , enter(internAtom(connection, "XdndEnter"))
        , position(internAtom(connection, "XdndPosition"))
        , status(internAtom(connection, "XdndStatus"))
        , leave(internAtom(connection, "XdndLeave"))
        , drop(internAtom(connection, "XdndDrop"))
        , finished(internAtom(connection, "XdndFinished"))
        , typeList(internAtom(connection, "XdndTypeList"))
        , actionList(internAtom(connection, "XdndActionList"))
    {
    }

    xcb_atom_t aware, enter, position, status, leave, drop, finished, typeList, actionList;
};

std::unique_ptr<XdndRelay> XdndRelay::create(xcb_window_t target, QObject *parent)
{
    if (target == XCB_WINDOW_NONE)
        return nullptr;
    const std::optional<DisplayConnection> display = openDisplayConnection();
    if (!display)
        return nullptr;
    return std::unique_ptr<XdndRelay>(
        new XdndRelay(display->connection, display->root, target, parent));
}

XdndRelay::XdndRelay(xcb_connection_t *connection, xcb_window_t root, xcb_window_t target,
                     QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_target(target)
    , m_atoms(std::make_unique<Atoms>(connection))
{
    // Input-only: it draws nothing, so nothing shows where the target itself is not drawn. Out of
    // the window manager's hands, like the target it lies on.
    m_window = xcb_generate_id(connection);
    const uint32_t overrideRedirect = 1;
    xcb_create_window(connection, 0, m_window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, m_window, m_atoms->aware, XCB_ATOM_ATOM,
                        32, 1, &xdndVersion);
    m_notifier
        = new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &XdndRelay::handleEvents);
    xcb_flush(connection);
}

XdndRelay::~XdndRelay()
{
    delete m_notifier;
    xcb_disconnect(m_connection);
}

void XdndRelay::setCovering(bool covering)
{
    if (covering) {
        ReplyPointer<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_target),
                                   nullptr),
            &std::free);
        if (!geometry)
            return;
        // The target is a top-level window the window manager leaves alone: a sibling of the
        // relay, so the relay can be stacked right above it.
        const uint32_t values[] = {uint32_t(geometry->x), uint32_t(geometry->y), geometry->width,
                                   geometry->height, m_target, XCB_STACK_MODE_ABOVE};
        xcb_configure_window(m_connection, m_window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                                 | XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_SIBLING
                                 | XCB_CONFIG_WINDOW_STACK_MODE,
                             values);
        xcb_map_window(m_connection, m_window);
    } else {
        xcb_unmap_window(m_connection, m_window);
    }
    xcb_flush(m_connection);
    m_covering = covering;
    // Waiting for the geometry or the flush may have read messages that the socket will not
    // announce again (a drop that came just as the drag ended).
    handleEvents();
}

void XdndRelay::handleEvents()
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE)
            handleMessage(*reinterpret_cast<const xcb_client_message_event_t *>(event));
        std::free(event);
    }
    if (xcb_connection_has_error(m_connection))
        m_notifier->setEnabled(false);
}

// Sources send XdndEnter, XdndPosition, XdndLeave and XdndDrop to the window under the pointer;
// the target answers XdndStatus and XdndFinished to the window that the messages named as their
// source. The first field of each names its sender.
void XdndRelay::handleMessage(const xcb_client_message_event_t &message)
{
    if (message.window != m_window || message.format != 32)
        return;
    const xcb_window_t sender = message.data.data32[0];
    const xcb_atom_t type = message.type;
    if (type == m_atoms->enter) {
        m_source = sender;
        // A source with more than three types lists them on its window, and the target reads
        // them from the window it takes for the source's.
        if (message.data.data32[1] & 1)
            copyProperty(m_atoms->typeList, m_source);
        copyProperty(m_atoms->actionList, m_source);
        forward(message, m_target);
    } else if (type == m_atoms->position || type == m_atoms->leave || type == m_atoms->drop) {
        if (sender != m_source)
            return;
        forward(message, m_target);
        if (type == m_atoms->leave)
            m_source = XCB_WINDOW_NONE;
    } else if (type == m_atoms->status || type == m_atoms->finished) {
        if (sender != m_target || m_source == XCB_WINDOW_NONE)
            return;
        forward(message, m_source);
        if (type == m_atoms->finished)
            m_source = XCB_WINDOW_NONE;
    }
}

void XdndRelay::forward(xcb_client_message_event_t message, xcb_window_t to)
{
    message.response_type = XCB_CLIENT_MESSAGE;
    message.sequence = 0;
    message.window = to;
    message.data.data32[0] = m_window;
    // With no event mask the message goes to the program that made the window.
    xcb_send_event(m_connection, 0, to, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(m_connection);
}

void XdndRelay::copyProperty(xcb_atom_t property, xcb_window_t from)
{
    ReplyPointer<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, from, property, XCB_ATOM_ATOM, 0,
                                                1024),
                               nullptr),
        &std::free);
    if (!reply || reply->type == XCB_ATOM_NONE) {
        xcb_delete_property(m_connection, m_window, property);
        return;
    }
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, property, reply->type,
                        reply->format, uint32_t(xcb_get_property_value_length(reply.get()))
                            / (reply->format / 8),
                        xcb_get_property_value(reply.get()));
}
