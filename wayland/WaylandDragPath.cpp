/*
 * Finds how drags of Wayland programs can reach the app by opening a short-lived connection of its
 * own to the compositor, collecting the globals its registry announces in one round trip, and
 * choosing from them: a layer-shell global wins over the bridging one.
 */
#include "wayland/WaylandDragPath.h"

#include <QByteArrayView>
#include <QtGlobal>
#include <wayland-client.h>

namespace {

struct Offered
{
    bool layerShell = false;
    bool gtkShell = false;
};

} // namespace

WaylandDragPath waylandDragPath()
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return WaylandDragPath::NotWayland;
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return WaylandDragPath::NotWayland;
    // Filled by the listener during the round trip; each flag only ever turns on, so the order the
    // globals arrive in does not matter.
    Offered offered;
    static constexpr wl_registry_listener listener = {
        [](void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
            auto *found = static_cast<Offered *>(data);
            const QByteArrayView name(interface);
            found->layerShell = found->layerShell || name == "zwlr_layer_shell_v1";
            // mutter's own protocol: mutter bridges Wayland drags to XWayland windows.
            found->gtkShell = found->gtkShell || name == "gtk_shell1";
        },
        [](void *, wl_registry *, uint32_t) {},
    };
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &offered);
    // The round trip waits until the compositor has announced every global it had, so the flags
    // are complete afterwards; a negative result means the connection failed.
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered)
        return WaylandDragPath::NotWayland;
    if (offered.layerShell)
        return WaylandDragPath::LayerShell;
    return offered.gtkShell ? WaylandDragPath::XWaylandBridge : WaylandDragPath::None;
}
