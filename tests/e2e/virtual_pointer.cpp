// Drives a compositor's pointer for the end-to-end tests: wlroots' virtual pointer (sway's seat
// has none when headless) or KWin's fake input (which KWin grants only to a program whose
// desktop entry names org_kde_kwin_fake_input in X-KDE-Wayland-Interfaces). Each argument is
// one step, in order.
//   move:X,Y     the pointer to X,Y of the output layout (logical pixels)
//   press, release, rpress, rrelease   the left or right button
//   wait:MS      a pause, for the client under the pointer to take what it was sent
// Usage: e2e_virtual_pointer WIDTH HEIGHT STEP...   (WIDTH x HEIGHT: the layout's extent)
// A wl_display error (a fake input KWin did not grant) ends it with status 1.
#include "wayland-fake-input-client-protocol.h"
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
org_kde_kwin_fake_input *fakeInput = nullptr;
constexpr uint32_t FakeInputVersion = 3; // absolute motion

void global(void *, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = static_cast<zwlr_virtual_pointer_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 &&
             version >= FakeInputVersion)
        fakeInput = static_cast<org_kde_kwin_fake_input *>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, FakeInputVersion));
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
    if (!manager && !fakeInput) {
        std::fprintf(stderr, "the compositor offers this program neither "
                             "zwlr_virtual_pointer_manager_v1 nor org_kde_kwin_fake_input\n");
        return 1;
    }
    zwlr_virtual_pointer_v1 *pointer = nullptr;
    if (manager)
        pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, nullptr);
    else
        org_kde_kwin_fake_input_authenticate(fakeInput, "e2e_virtual_pointer",
                                             "the gauge's end-to-end tests");
    wl_display_roundtrip(display);
    for (int i = 3; i < argc; ++i) {
        const std::string step = argv[i];
        int x = 0;
        int y = 0;
        int ms = 0;
        if (std::sscanf(step.c_str(), "move:%d,%d", &x, &y) == 2) {
            if (pointer)
                zwlr_virtual_pointer_v1_motion_absolute(pointer, now(), uint32_t(x), uint32_t(y),
                                                        width, height);
            else
                org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput, wl_fixed_from_int(x),
                                                                wl_fixed_from_int(y));
        } else if (step == "press" || step == "release" || step == "rpress" || step == "rrelease") {
            const bool right = step[0] == 'r' && step[1] != 'e';
            const bool down = step.find("press") != std::string::npos;
            const uint32_t button = right ? RightButton : LeftButton;
            const uint32_t state =
                down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED;
            if (pointer)
                zwlr_virtual_pointer_v1_button(pointer, now(), button, state);
            else
                org_kde_kwin_fake_input_button(fakeInput, button, state);
        } else if (std::sscanf(step.c_str(), "wait:%d", &ms) == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            continue;
        } else {
            std::fprintf(stderr, "unknown step %s\n", step.c_str());
            return 2;
        }
        if (pointer)
            zwlr_virtual_pointer_v1_frame(pointer);
        if (wl_display_roundtrip(display) < 0) {
            std::fprintf(stderr, "the compositor refused step %s\n", step.c_str());
            return 1;
        }
    }
    if (pointer)
        zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
