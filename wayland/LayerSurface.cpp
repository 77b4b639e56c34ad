/*
 * Connects to the Wayland compositor on a socket of its own, binds the globals it needs, and keeps
 * one overlay layer-shell surface whose pointer and drag-and-drop events are re-emitted as Qt
 * signals. create() makes two round trips: the first lets the registry listener bind the globals
 * into a Globals, and the second gathers each output's name and logical position. The listeners
 * find their target through the user-data pointer: a LayerSurface, or a Globals or Output where
 * the event belongs to those. A socket notifier calls dispatch() whenever the connection has data,
 * and each batch of requests ends in flush(). A drag's offer, serial, action, dropping flag and
 * OfferMimeData live from the data device's enter until leave or finishDrop().
 */
#include "wayland/LayerSurface.h"

#include "common/Log.h"
#include "wayland/OfferMimeData.h"

#include <QHash>
#include <QSocketNotifier>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <linux/input-event-codes.h>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>
// The protocol names an argument "namespace", a keyword of C++.
#define namespace layerNamespace
#include <wlr-layer-shell-unstable-v1-client-protocol.h>
#undef namespace
#include <xdg-output-unstable-v1-client-protocol.h>

namespace {

// Passed to the layer shell as the surface's namespace, and used as the name of the buffer's
// memory file.
constexpr char surfaceNamespace[] = "stowy-notch";

// Binds at the lower of the version the compositor offers and the version this code handles: with
// wl_compositor offered at 6 and wanted at 4, it binds 4.
template<typename Interface>
Interface *bindGlobal(wl_registry *registry, uint32_t name, const wl_interface *interface,
                      uint32_t offered, uint32_t wanted)
{
    return static_cast<Interface *>(
        wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

// Maps the kernel's button codes to Qt's; any other button, such as a side button, gives NoButton,
// which the pointer listener drops.
Qt::MouseButton mouseButton(uint32_t button)
{
    switch (button) {
    case BTN_LEFT:
        return Qt::LeftButton;
    case BTN_RIGHT:
        return Qt::RightButton;
    case BTN_MIDDLE:
        return Qt::MiddleButton;
    default:
        return Qt::NoButton;
    }
}

// wl_fixed_t is 24.8 fixed point, so a raw 384 becomes 1.5 surface pixels.
QPointF position(wl_fixed_t x, wl_fixed_t y)
{
    return {wl_fixed_to_double(x), wl_fixed_to_double(y)};
}

} // namespace

// A monitor, by the name the compositor gives it (wl_output version 4), which later XWayland
// releases give their screens too, and by its place in the compositor's layout, where XWayland
// puts the screen.
struct LayerSurface::Output
{
    // Owned here and released in the destructor.
    wl_output *output = nullptr;
    // The xdg output that reports the logical position; null until watchPlacement runs, or for
    // good without the xdg-output manager.
    zxdg_output_v1 *placement = nullptr;
    // The registry name, which global_remove uses to find this output.
    uint32_t global = 0;
    // Empty until the name event arrives.
    QString name;
    // Empty until logical_position arrives; compared as a whole optional in chosenOutput.
    std::optional<QPoint> position;

    // The xdg output goes before the wl_output it was made from; wl_output_release needs version
    // 3, and only outputs of version 4 or more are bound.
    ~Output()
    {
        if (placement)
            zxdg_output_v1_destroy(placement);
        wl_output_release(output);
    }
};

// The compositor's objects the surface uses, and the surface's own.
struct LayerSurface::Globals
{
    wl_registry *registry = nullptr;
    wl_compositor *compositor = nullptr;
    wl_shm *shm = nullptr;
    wl_seat *seat = nullptr;
    wl_data_device_manager *dataDeviceManager = nullptr;
    zwlr_layer_shell_v1 *layerShell = nullptr;
    zxdg_output_manager_v1 *outputPlacement = nullptr;

    wl_pointer *pointer = nullptr;
    wl_data_device *dataDevice = nullptr;
    wl_surface *surface = nullptr;
    zwlr_layer_surface_v1 *layerSurface = nullptr;
    wl_buffer *buffer = nullptr;
    // The output the surface is on; null where the compositor picked it.
    wl_output *surfaceOutput = nullptr;
    // The types of each offer announced and not yet entered or destroyed.
    QHash<wl_data_offer *, QStringList> offerTypes;
    std::vector<std::unique_ptr<Output>> outputs;

    // The five globals the surface cannot do without; the outputs and the xdg-output manager are
    // optional.
    bool isComplete() const { return compositor && shm && seat && dataDeviceManager && layerShell; }

    // Objects are torn down before the managers and seat they came from, and the registry goes
    // last.
    ~Globals()
    {
        outputs.clear();
        if (outputPlacement)
            zxdg_output_manager_v1_destroy(outputPlacement);
        // Offers still waiting in offerTypes were never handed to a drag, so they are destroyed
        // here.
        for (wl_data_offer *offer : offerTypes.keys())
            wl_data_offer_destroy(offer);
        if (dataDevice)
            wl_data_device_release(dataDevice);
        if (pointer)
            wl_pointer_release(pointer);
        if (layerShell)
            zwlr_layer_shell_v1_destroy(layerShell);
        if (dataDeviceManager)
            wl_data_device_manager_destroy(dataDeviceManager);
        if (seat)
            wl_seat_release(seat);
        if (shm)
            wl_shm_destroy(shm);
        if (compositor)
            wl_compositor_destroy(compositor);
        if (registry)
            wl_registry_destroy(registry);
    }
};

// The compositor's events, handed to the surface that each listener was added for.
struct LayerSurface::Listeners
{
    // The user data of the seat, pointer, offer, data device and layer-surface listeners is the
    // LayerSurface.
    static LayerSurface *self(void *data) { return static_cast<LayerSurface *>(data); }

    // The user data here is the Output the wl_output belongs to; only the name event is used.
    static constexpr wl_output_listener output = {
        .geometry = [](void *, wl_output *, int32_t, int32_t, int32_t, int32_t, int32_t,
                       const char *, const char *, int32_t) {},
        .mode = [](void *, wl_output *, uint32_t, int32_t, int32_t, int32_t) {},
        .done = [](void *, wl_output *) {},
        .scale = [](void *, wl_output *, int32_t) {},
        .name
        = [](void *data, wl_output *,
             const char *name) { static_cast<Output *>(data)->name = QString::fromUtf8(name); },
        .description = [](void *, wl_output *, const char *) {},
    };

    static constexpr zxdg_output_v1_listener outputPlacement = {
        .logical_position = [](void *data, zxdg_output_v1 *, int32_t x,
                               int32_t y) { static_cast<Output *>(data)->position = QPoint(x, y); },
        .logical_size = [](void *, zxdg_output_v1 *, int32_t, int32_t) {},
        .done = [](void *, zxdg_output_v1 *) {},
        .name = [](void *, zxdg_output_v1 *, const char *) {},
        .description = [](void *, zxdg_output_v1 *, const char *) {},
    };

    // The user data is the Globals, since binding starts before any LayerSurface exists; outputs
    // announced later are still added to it.
    static constexpr wl_registry_listener registry = {
        [](void *data, wl_registry *registry, uint32_t name, const char *interface,
           uint32_t version) {
            auto *globals = static_cast<Globals *>(data);
            // Compares the announced interface name with each known interface's name.
            const QByteArrayView offered(interface);
            if (offered == wl_compositor_interface.name)
                globals->compositor = bindGlobal<wl_compositor>(
                    registry, name, &wl_compositor_interface, version, 4);
            else if (offered == wl_shm_interface.name)
                globals->shm = bindGlobal<wl_shm>(registry, name, &wl_shm_interface, version, 1);
            else if (offered == wl_seat_interface.name && !globals->seat)
                globals->seat = bindGlobal<wl_seat>(registry, name, &wl_seat_interface, version, 5);
            else if (offered == wl_data_device_manager_interface.name && version >= 3)
                globals->dataDeviceManager = bindGlobal<wl_data_device_manager>(
                    registry, name, &wl_data_device_manager_interface, version, 3);
            else if (offered == zwlr_layer_shell_v1_interface.name)
                globals->layerShell = bindGlobal<zwlr_layer_shell_v1>(
                    registry, name, &zwlr_layer_shell_v1_interface, version, 3);
            else if (offered == wl_output_interface.name && version >= 4) {
                auto output = std::make_unique<Output>();
                output->output
                    = bindGlobal<wl_output>(registry, name, &wl_output_interface, version, 4);
                output->global = name;
                // The listener gets the Output itself, whose address stays fixed inside its
                // unique_ptr while the vector grows.
                wl_output_add_listener(output->output, &Listeners::output, output.get());
                globals->outputs.push_back(std::move(output));
            } else if (offered == zxdg_output_manager_v1_interface.name)
                globals->outputPlacement = bindGlobal<zxdg_output_manager_v1>(
                    registry, name, &zxdg_output_manager_v1_interface, version, 2);
        },
        // An output that goes takes its layer surfaces with it: the compositor closes them.
        [](void *data, wl_registry *, uint32_t name) {
            auto &outputs = static_cast<Globals *>(data)->outputs;
            const auto gone
                = std::find_if(outputs.begin(), outputs.end(),
                               [name](const auto &output) { return output->global == name; });
            // Any other global that goes (a seat, a manager) is left alone.
            if (gone == outputs.end())
                return;
            // Erasing runs ~Output, which releases the wl_output and its xdg output.
            outputs.erase(gone);
        },
    };

    // Positions are in surface coordinates, so they need no translation.
    static constexpr wl_pointer_listener pointer = {
        .enter = [](void *data, wl_pointer *, uint32_t, wl_surface *, wl_fixed_t x,
                    wl_fixed_t y) { Q_EMIT self(data)->pointerEntered(position(x, y)); },
        .leave = [](void *data, wl_pointer *, uint32_t,
                    wl_surface *) { Q_EMIT self(data)->pointerLeft(); },
        .motion = [](void *data, wl_pointer *, uint32_t, wl_fixed_t x,
                     wl_fixed_t y) { Q_EMIT self(data)->pointerMoved(position(x, y)); },
        .button =
            [](void *data, wl_pointer *, uint32_t, uint32_t, uint32_t button, uint32_t state) {
                // Presses of unmapped buttons emit nothing.
                const Qt::MouseButton which = mouseButton(button);
                if (which != Qt::NoButton)
                    Q_EMIT self(data)->buttonChanged(which,
                                                     state == WL_POINTER_BUTTON_STATE_PRESSED);
            },
        .axis = [](void *, wl_pointer *, uint32_t, uint32_t, wl_fixed_t) {},
        .frame = [](void *, wl_pointer *) {},
        .axis_source = [](void *, wl_pointer *, uint32_t) {},
        .axis_stop = [](void *, wl_pointer *, uint32_t, uint32_t) {},
        .axis_discrete = [](void *, wl_pointer *, uint32_t, int32_t) {},
        .axis_value120 = [](void *, wl_pointer *, uint32_t, int32_t) {},
#ifdef WL_POINTER_AXIS_RELATIVE_DIRECTION_SINCE_VERSION
        .axis_relative_direction = [](void *, wl_pointer *, uint32_t, uint32_t) {},
#endif
    };

    // Seat capabilities may change at any time: a pointer is got when one appears and released
    // when it goes.
    static constexpr wl_seat_listener seat = {
        [](void *data, wl_seat *seat, uint32_t capabilities) {
            Globals &globals = *self(data)->m_globals;
            const bool hasPointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
            if (hasPointer && !globals.pointer) {
                globals.pointer = wl_seat_get_pointer(seat);
                wl_pointer_add_listener(globals.pointer, &Listeners::pointer, data);
            } else if (!hasPointer && globals.pointer) {
                wl_pointer_release(globals.pointer);
                globals.pointer = nullptr;
            }
        },
        [](void *, wl_seat *, const char *) {},
    };

    // Types are collected only while the offer is in offerTypes, between data_offer and its entry
    // or its selection.
    static constexpr wl_data_offer_listener offer = {
        .offer =
            [](void *data, wl_data_offer *offer, const char *type) {
                Globals &globals = *self(data)->m_globals;
                const auto found = globals.offerTypes.find(offer);
                if (found != globals.offerTypes.end())
                    found->append(QString::fromUtf8(type));
            },
        .source_actions = [](void *, wl_data_offer *, uint32_t) {},
        .action =
            [](void *data, wl_data_offer *offer, uint32_t action) {
                // The action the compositor settled on, which finishDrop checks before finishing.
                LayerSurface *surface = self(data);
                if (offer == surface->m_dragOffer)
                    surface->m_dragAction = action;
            },
    };

    static constexpr wl_data_device_listener dataDevice = {
        .data_offer =
            [](void *data, wl_data_device *, wl_data_offer *offer) {
                // Registered with no types and given its listener at once, so the offer events
                // that follow are collected.
                self(data)->m_globals->offerTypes.insert(offer, {});
                wl_data_offer_add_listener(offer, &Listeners::offer, data);
            },
        .enter =
            [](void *data, wl_data_device *, uint32_t serial, wl_surface *, wl_fixed_t x,
               wl_fixed_t y, wl_data_offer *offer) {
                LayerSurface *surface = self(data);
                // A drop still being read when another drag comes in is given up.
                if (surface->m_dragOffer) {
                    surface->endDrag();
                    Q_EMIT surface->dragLeft();
                }
                // A drag without data (one within a single program) is nothing to drop.
                if (!offer)
                    return;
                // Owned by the surface from here until endDrag destroys it.
                surface->m_dragOffer = offer;
                // The entry's serial, needed by wl_data_offer_accept.
                surface->m_dragSerial = serial;
                // No action until the compositor sends one for this offer.
                surface->m_dragAction = WL_DATA_DEVICE_MANAGER_DND_ACTION_NONE;
                // take() removes the offer from offerTypes, so ~Globals does not destroy it as
                // well, and hands its types to the data.
                surface->m_dragData = std::make_unique<OfferMimeData>(
                    surface->m_display, offer, surface->m_globals->offerTypes.take(offer));
                // Queued: the data is not deleted while it announces that it is complete.
                connect(surface->m_dragData.get(), &OfferMimeData::dropRead, surface,
                        &LayerSurface::dropDataRead, Qt::QueuedConnection);
                // The data carries only the types until the drop is read.
                Q_EMIT surface->dragEntered(position(x, y), surface->m_dragData.get());
            },
        .leave =
            [](void *data, wl_data_device *) {
                LayerSurface *surface = self(data);
                // After a drop, the drag ends once the drop is finished.
                if (!surface->m_dragOffer || surface->m_dropping)
                    return;
                surface->endDrag();
                Q_EMIT surface->dragLeft();
            },
        .motion =
            [](void *data, wl_data_device *, uint32_t, wl_fixed_t x, wl_fixed_t y) {
                // Motion after a drop is ignored while the drop is read or waits to be finished.
                if (self(data)->m_dragOffer && !self(data)->m_dropping)
                    Q_EMIT self(data)->dragMoved(position(x, y));
            },
        // The drop is announced once its data has been read from the source.
        .drop =
            [](void *data, wl_data_device *) {
                LayerSurface *surface = self(data);
                if (!surface->m_dragOffer || surface->m_dropping)
                    return;
                // Set before reading, so later leave and motion events leave the drag in place
                // until finishDrop.
                surface->m_dropping = true;
                surface->m_dragData->readDrop();
            },
        // The clipboard is read through Qt; its offers are of no use here.
        .selection =
            [](void *data, wl_data_device *, wl_data_offer *offer) {
                // A null offer means the selection was cleared; otherwise remove() finds it among
                // the announced offers and it is destroyed at once.
                if (offer && self(data)->m_globals->offerTypes.remove(offer))
                    wl_data_offer_destroy(offer);
            },
    };

    // Configure must be acked before the commit that answers it, which configure() does.
    static constexpr zwlr_layer_surface_v1_listener layerSurface = {
        .configure = [](void *data, zwlr_layer_surface_v1 *, uint32_t serial, uint32_t width,
                        uint32_t height) { self(data)->configure(serial, width, height); },
        // The compositor took the surface away (its output went): it comes back when shown again.
        .closed = [](void *data, zwlr_layer_surface_v1 *) { self(data)->destroySurface(); },
    };
};

std::unique_ptr<LayerSurface> LayerSurface::create(QObject *parent)
{
    // Without WAYLAND_DISPLAY libwayland would try a default socket name: a Wayland session sets
    // it, and nothing else may be reached.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return nullptr;
    // A null name makes libwayland use WAYLAND_DISPLAY.
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return nullptr;
    auto globals = std::make_unique<Globals>();
    // The registry is stored first, so ~Globals destroys it on every failure path below.
    globals->registry = wl_display_get_registry(display);
    wl_registry_add_listener(globals->registry, &Listeners::registry, globals.get());
    // The first round trip delivers the globals, which the registry listener binds.
    if (wl_display_roundtrip(display) < 0 || !globals->isComplete()) {
        // Globals goes before the display, since its destructor sends requests through proxies of
        // that connection.
        globals.reset();
        wl_display_disconnect(display);
        return nullptr;
    }
    // The second round trip brings the outputs' names and places.
    for (const std::unique_ptr<Output> &output : globals->outputs)
        watchPlacement(*globals, *output);
    // A failure here leaves no usable connection, so everything is torn down as above.
    if (wl_display_roundtrip(display) < 0) {
        globals.reset();
        wl_display_disconnect(display);
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<LayerSurface>(new LayerSurface(display, std::move(globals), parent));
}

LayerSurface::LayerSurface(wl_display *display, std::unique_ptr<Globals> globals, QObject *parent)
    : QObject(parent)
    , m_display(display)
    , m_globals(std::move(globals))
{
    // The seat listener is added here because its user data must be the LayerSurface.
    wl_seat_add_listener(m_globals->seat, &Listeners::seat, this);
    // One data device for the bound seat, through which drags and selections arrive.
    m_globals->dataDevice
        = wl_data_device_manager_get_data_device(m_globals->dataDeviceManager, m_globals->seat);
    wl_data_device_add_listener(m_globals->dataDevice, &Listeners::dataDevice, this);
    // The notifier watches the display's socket; each time data arrives, dispatch reads and
    // handles it.
    m_notifier = new QSocketNotifier(wl_display_get_fd(display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LayerSurface::dispatch);
    // Sends the data-device request without waiting for the first event.
    flush();
}

LayerSurface::~LayerSurface()
{
    // Deleted first, so no dispatch runs while the objects below are torn down.
    delete m_notifier;
    // The drag's data and offer go before the Globals and connection they use.
    endDrag();
    destroySurface();
    m_globals.reset();
    // Last, once every proxy on this connection is destroyed.
    wl_display_disconnect(m_display);
}

void LayerSurface::dispatch()
{
    // prepare_read fails while events are already queued; those are dispatched until it succeeds,
    // after which the socket is read.
    while (wl_display_prepare_read(m_display) != 0)
        wl_display_dispatch_pending(m_display);
    if (wl_display_read_events(m_display) < 0 || wl_display_dispatch_pending(m_display) < 0) {
        // A read or dispatch error means the connection is unusable.
        disconnected();
        return;
    }
    // Sends the requests the handlers made.
    flush();
}

void LayerSurface::flush()
{
    // EAGAIN means the socket's buffer is full; the remaining requests go out on a later flush.
    if (wl_display_flush(m_display) < 0 && errno != EAGAIN)
        disconnected();
}

// The connection is of no more use: the compositor went, or took a request for a fault.
void LayerSurface::disconnected()
{
    // Logs once: later calls find the notifier off, and with it off dispatch is no longer called.
    if (!m_notifier->isEnabled())
        return;
    m_notifier->setEnabled(false);
    stowyLog(QStringLiteral("the notch lost its connection to the Wayland compositor (error %1)")
                 .arg(wl_display_get_error(m_display)));
}

void LayerSurface::setPlacement(const QRect &placement)
{
    // An unchanged placement sends nothing.
    if (placement == m_placement)
        return;
    m_placement = placement;
    // Without a surface the placement is only stored, and createSurface applies it; the commit
    // makes the compositor send a new configure.
    if (m_globals->layerSurface) {
        applyPlacement();
        wl_surface_commit(m_globals->surface);
        flush();
    }
}

void LayerSurface::watchPlacement(Globals &globals, Output &output)
{
    // Needs the xdg-output manager; an output already watched is skipped, so calling this again is
    // harmless.
    if (!globals.outputPlacement || output.placement)
        return;
    output.placement
        = zxdg_output_manager_v1_get_xdg_output(globals.outputPlacement, output.output);
    zxdg_output_v1_add_listener(output.placement, &Listeners::outputPlacement, &output);
}

void LayerSurface::setOutput(const QString &name, std::optional<QPoint> position)
{
    m_outputName = name;
    m_outputPosition = position;
    // Outputs that came since the surface was made.
    for (const std::unique_ptr<Output> &output : m_globals->outputs)
        watchPlacement(*m_globals, *output);
    // A layer surface stays on the output it was made for: it is made anew on another one.
    if (m_globals->layerSurface && chosenOutput() != m_globals->surfaceOutput) {
        destroySurface();
        createSurface();
        flush();
    }
}

// The output of the name asked for, or else the one at the place asked for; null (the
// compositor's pick) when none is.
wl_output *LayerSurface::chosenOutput() const
{
    const auto &outputs = m_globals->outputs;
    for (const std::unique_ptr<Output> &output : outputs) {
        if (!output->name.isEmpty() && output->name == m_outputName)
            return output->output;
    }
    for (const std::unique_ptr<Output> &output : outputs) {
        // Without an asked position, no output matches here, even one whose position is also
        // unknown.
        if (m_outputPosition && output->position == m_outputPosition)
            return output->output;
    }
    return nullptr;
}

void LayerSurface::setInputRegion(const QRegion &region)
{
    // An unchanged region sends nothing.
    if (region == m_inputRegion)
        return;
    m_inputRegion = region;
    // Before the first configure the region is only stored; configure() applies it.
    if (m_configured) {
        applyInputRegion();
        wl_surface_commit(m_globals->surface);
        flush();
    }
}

void LayerSurface::setVisible(bool visible)
{
    // Repeated calls with the same value make and destroy nothing.
    if (visible == m_visible)
        return;
    m_visible = visible;
    if (visible)
        createSurface();
    else
        destroySurface();
    flush();
}

bool LayerSurface::isDragging() const
{
    // True from the drag's entry until endDrag.
    return m_dragOffer;
}

void LayerSurface::acceptDrag(bool accepted)
{
    if (!m_dragOffer)
        return;
    // The first of the offer's types that OfferMimeData accepts; empty when refused or when it
    // carries none of them, which refuses the drag.
    const QString type = accepted ? m_dragData->acceptedType() : QString();
    // A null type tells the source the drag is not accepted.
    wl_data_offer_accept(m_dragOffer, m_dragSerial,
                         type.isEmpty() ? nullptr : type.toUtf8().constData());
    // Copy is offered as both the allowed and the preferred action, or nothing when refused.
    const uint32_t copy = type.isEmpty() ? WL_DATA_DEVICE_MANAGER_DND_ACTION_NONE
                                         : WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY;
    wl_data_offer_set_actions(m_dragOffer, copy, copy);
    flush();
}

void LayerSurface::finishDrop(bool taken)
{
    if (!m_dragOffer)
        return;
    // Only a drop with an action may be finished; any other one the source hears of as
    // cancelled once the offer goes.
    if (taken && m_dragAction != WL_DATA_DEVICE_MANAGER_DND_ACTION_NONE)
        wl_data_offer_finish(m_dragOffer);
    endDrag();
    flush();
}

void LayerSurface::dropDataRead()
{
    // The queued signal may arrive after the drop was ended or the data replaced, so only a signal
    // from the current data during a drop is passed on.
    if (m_dropping && m_dragData && m_dragData->isDropRead() && sender() == m_dragData.get())
        Q_EMIT dropped();
}

void LayerSurface::endDrag()
{
    // Cleared so the next drag's leave and motion events are handled.
    m_dropping = false;
    // The data goes before the offer it reads from.
    m_dragData.reset();
    if (m_dragOffer) {
        wl_data_offer_destroy(m_dragOffer);
        m_dragOffer = nullptr;
    }
}

void LayerSurface::createSurface()
{
    Globals &globals = *m_globals;
    // Each call makes a new wl_surface; a layer surface cannot be moved to another output.
    globals.surface = wl_compositor_create_surface(globals.compositor);
    // Where no output matches, on whichever the compositor picks: the one with the pointer, or
    // its first.
    globals.surfaceOutput = chosenOutput();
    globals.layerSurface = zwlr_layer_shell_v1_get_layer_surface(
        globals.layerShell, globals.surface, globals.surfaceOutput,
        ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, surfaceNamespace);
    // Anchored top-left so the margins set in applyPlacement place it; an exclusive zone of 0
    // reserves no room, and keyboard interactivity 0 never takes the keyboard.
    zwlr_layer_surface_v1_add_listener(globals.layerSurface, &Listeners::layerSurface, this);
    zwlr_layer_surface_v1_set_anchor(
        globals.layerSurface, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    zwlr_layer_surface_v1_set_exclusive_zone(globals.layerSurface, 0);
    zwlr_layer_surface_v1_set_keyboard_interactivity(globals.layerSurface, 0);
    applyPlacement();
    // The first commit, without a buffer, asks the compositor for its configure event.
    wl_surface_commit(globals.surface);
}

void LayerSurface::destroySurface()
{
    Globals &globals = *m_globals;
    // The layer surface, the role object, goes before the wl_surface it was made for; the null
    // checks make repeated calls harmless.
    if (globals.layerSurface)
        zwlr_layer_surface_v1_destroy(globals.layerSurface);
    if (globals.surface)
        wl_surface_destroy(globals.surface);
    if (globals.buffer)
        wl_buffer_destroy(globals.buffer);
    globals.layerSurface = nullptr;
    globals.surface = nullptr;
    globals.buffer = nullptr;
    globals.surfaceOutput = nullptr;
    // An empty size makes the next configure attach a new buffer.
    m_bufferSize = QSize();
    // Until the next configure, input-region changes are only stored.
    m_configured = false;
}

void LayerSurface::applyPlacement()
{
    // With the top-left anchor only the top and left margins count: a placement of (100, 8) sized
    // 200 by 32 gives a 200-by-32 surface 8 below the top and 100 from the left.
    zwlr_layer_surface_v1_set_size(m_globals->layerSurface, uint32_t(m_placement.width()),
                                   uint32_t(m_placement.height()));
    zwlr_layer_surface_v1_set_margin(m_globals->layerSurface, m_placement.y(), 0, 0,
                                     m_placement.x());
}

void LayerSurface::configure(uint32_t serial, uint32_t width, uint32_t height)
{
    zwlr_layer_surface_v1_ack_configure(m_globals->layerSurface, serial);
    // A width or height of 0 leaves the size to the client: a configure of 0 by 0 with a 200-by-32
    // placement gives a 200-by-32 buffer.
    const QSize size = QSize(int(width), int(height)).isEmpty() ? m_placement.size()
                                                                : QSize(int(width), int(height));
    // An empty size gets no buffer, and an unchanged one keeps the buffer already attached.
    if (size != m_bufferSize && !size.isEmpty()) {
        m_bufferSize = size;
        attachBuffer();
    }
    m_configured = true;
    applyInputRegion();
    wl_surface_commit(m_globals->surface);
    flush();
}

// A buffer of transparent pixels of the surface's size: what it shows is drawn by the window
// below it.
void LayerSurface::attachBuffer()
{
    Globals &globals = *m_globals;
    if (globals.buffer)
        wl_buffer_destroy(globals.buffer);
    globals.buffer = nullptr;
    // ARGB8888 takes 4 bytes a pixel: 200 by 32 gives a stride of 800 and 25,600 bytes.
    const int stride = m_bufferSize.width() * 4;
    const int bytes = stride * m_bufferSize.height();
    const int fd = memfd_create(surfaceNamespace, MFD_CLOEXEC);
    // On failure the surface is left without a buffer, and the error is logged.
    if (fd < 0 || ftruncate(fd, bytes) != 0) {
        if (fd >= 0)
            close(fd);
        stowyLog(QStringLiteral("cannot make the notch's Wayland surface: no shared memory"));
        return;
    }
    // A new file reads as zeros: fully transparent ARGB pixels.
    wl_shm_pool *pool = wl_shm_create_pool(globals.shm, fd, bytes);
    globals.buffer = wl_shm_pool_create_buffer(pool, 0, m_bufferSize.width(), m_bufferSize.height(),
                                               stride, WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the memory it maps, so the pool and the file can go at once.
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_surface_attach(globals.surface, globals.buffer, 0, 0);
    // Damage covers the whole buffer so the compositor takes all of it on the next commit.
    wl_surface_damage(globals.surface, 0, 0, m_bufferSize.width(), m_bufferSize.height());
}

void LayerSurface::applyInputRegion()
{
    // An empty QRegion adds no rectangles, so the surface takes no input.
    wl_region *region = wl_compositor_create_region(m_globals->compositor);
    for (const QRect &rect : m_inputRegion)
        wl_region_add(region, rect.x(), rect.y(), rect.width(), rect.height());
    wl_surface_set_input_region(m_globals->surface, region);
    // The surface keeps its own copy of the region, so the wl_region can go at once.
    wl_region_destroy(region);
}
