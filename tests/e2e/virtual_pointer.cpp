// Drives a wlroots compositor's pointer (sway's seat has none when headless) through its
// virtual pointer protocol, for the end-to-end tests: each argument is one step, in order.
//   move:X,Y     the pointer to X,Y of the output layout (logical pixels)
//   press, release, rpress, rrelease   the left or right button
//   wait:MS      a pause, for the client under the pointer to take what it was sent
// Usage: e2e_virtual_pointer WIDTH HEIGHT STEP...   (WIDTH x HEIGHT: the layout's extent)
#include "wayland-wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr uint32_t LeftButton = 0x110; // BTN_LEFT
constexpr uint32_t RightButton = 0x111;

zwlr_virtual_pointer_manager_v1 *manager = nullptr;

void global(void *, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = static_cast<zwlr_virtual_pointer_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

void globalRemove(void *, wl_registry *, uint32_t) {}

uint32_t now()
{
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT STEP...\n", argv[0]);
        return 2;
    }
    const auto width = uint32_t(std::atoi(argv[1]));
    const auto height = uint32_t(std::atoi(argv[2]));
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland compositor to connect to\n");
        return 1;
    }
    static const wl_registry_listener listener = {global, globalRemove};
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, nullptr);
    wl_display_roundtrip(display);
    if (!manager) {
        std::fprintf(stderr, "the compositor offers no zwlr_virtual_pointer_manager_v1\n");
        return 1;
    }
    zwlr_virtual_pointer_v1 *pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, nullptr);
    wl_display_roundtrip(display);
    for (int i = 3; i < argc; ++i) {
        const std::string step = argv[i];
        int x = 0;
        int y = 0;
        int ms = 0;
        if (std::sscanf(step.c_str(), "move:%d,%d", &x, &y) == 2) {
            zwlr_virtual_pointer_v1_motion_absolute(pointer, now(), uint32_t(x), uint32_t(y), width,
                                                    height);
        } else if (step == "press" || step == "release" || step == "rpress" || step == "rrelease") {
            const bool right = step[0] == 'r' && step[1] != 'e';
            const bool down = step.find("press") != std::string::npos;
            zwlr_virtual_pointer_v1_button(pointer, now(), right ? RightButton : LeftButton,
                                           down ? WL_POINTER_BUTTON_STATE_PRESSED
                                                : WL_POINTER_BUTTON_STATE_RELEASED);
        } else if (std::sscanf(step.c_str(), "wait:%d", &ms) == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            continue;
        } else {
            std::fprintf(stderr, "unknown step %s\n", step.c_str());
            return 2;
        }
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
