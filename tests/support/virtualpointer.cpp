// The pointer of a compositor that has no input device of its own, as a user would move it:
// through the virtual pointer protocol of wlroots (sway), or KWin's fake input (which KWin allows
// with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1):
//   virtualpointer WIDTH HEIGHT
// WIDTH and HEIGHT are the size of the compositor's layout (one output: its size). It prints
// "ready", then reads commands line by line and answers "ok" to each once the compositor has
// handled it: "move X Y" (to a position of the layout), "press [right]", "release [right]".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fake-input-client-protocol.h>
#include <linux/input-event-codes.h>
#include <string>
#include <wayland-client.h>
#include <wlr-virtual-pointer-unstable-v1-client-protocol.h>

namespace {

zwlr_virtual_pointer_manager_v1 *manager = nullptr;
org_kde_kwin_fake_input *fakeInput = nullptr;

void global(void *, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = static_cast<zwlr_virtual_pointer_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 3)
        fakeInput = static_cast<org_kde_kwin_fake_input *>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 3));
}

void globalRemoved(void *, wl_registry *, uint32_t) { }

uint32_t now()
{
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return uint32_t(time.tv_sec * 1000 + time.tv_nsec / 1000000);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: virtualpointer WIDTH HEIGHT\n");
        return 2;
    }
    const uint32_t width = uint32_t(std::atoi(argv[1]));
    const uint32_t height = uint32_t(std::atoi(argv[2]));
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "virtualpointer: no Wayland display\n");
        return 1;
    }
    const wl_registry_listener listener{global, globalRemoved};
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, nullptr);
    wl_display_roundtrip(display);
    if (!manager && !fakeInput) {
        std::fprintf(stderr, "virtualpointer: the compositor offers no virtual pointer\n");
        return 1;
    }
    zwlr_virtual_pointer_v1 *pointer = manager
        ? zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, nullptr)
        : nullptr;
    if (fakeInput)
        org_kde_kwin_fake_input_authenticate(fakeInput, "stowy tests", "moves the pointer");
    std::printf("ready\n");
    std::fflush(stdout);

    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        unsigned x = 0, y = 0;
        char which[32] = "";
        const uint32_t button = std::strstr(line, "right") ? BTN_RIGHT : BTN_LEFT;
        if (std::sscanf(line, "move %u %u", &x, &y) == 2) {
            if (pointer)
                zwlr_virtual_pointer_v1_motion_absolute(pointer, now(), x, y, width, height);
            else
                org_kde_kwin_fake_input_pointer_motion_absolute(
                    fakeInput, wl_fixed_from_int(int(x)), wl_fixed_from_int(int(y)));
        } else if (std::sscanf(line, "%31s", which) == 1
                   && (std::strcmp(which, "press") == 0 || std::strcmp(which, "release") == 0)) {
            const uint32_t state = which[0] == 'p' ? WL_POINTER_BUTTON_STATE_PRESSED
                                                   : WL_POINTER_BUTTON_STATE_RELEASED;
            if (pointer)
                zwlr_virtual_pointer_v1_button(pointer, now(), button, state);
            else
                org_kde_kwin_fake_input_button(fakeInput, button, state);
        } else {
            std::printf("unknown command\n");
            std::fflush(stdout);
            continue;
        }
        if (pointer)
            zwlr_virtual_pointer_v1_frame(pointer);
        if (wl_display_roundtrip(display) < 0)
            return 1;
        std::printf("ok\n");
        std::fflush(stdout);
    }
    if (pointer)
        zwlr_virtual_pointer_v1_destroy(pointer);
    if (manager)
        zwlr_virtual_pointer_manager_v1_destroy(manager);
    if (fakeInput)
        org_kde_kwin_fake_input_destroy(fakeInput);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
