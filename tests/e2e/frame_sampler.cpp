// Watches for the gauge's main window to be mapped and from that moment reads one pixel of it
// as fast as the X server answers, printing "MS R G B A" (premultiplied, as stored) each time it
// changes, for the given time. Catches frames that last a few milliseconds, which a screenshot
// tool started from a script would miss.
// Usage: e2e_frame_sampler INSTANCE X Y MILLISECONDS
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

template<typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template<typename T> Reply<T> own(T *reply)
{
    return Reply<T>(reply, &std::free);
}

bool hasInstance(xcb_connection_t *c, xcb_window_t w, const std::string &instance)
{
    auto reply = own(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    if (!reply || xcb_get_property_value_length(reply.get()) <= 0)
        return false;
    const char *value = static_cast<const char *>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    return std::string(value, strnlen(value, size_t(length))) == instance;
}

// The instance's mapped window at least 300 pixels wide (the strip, not its tray icon), looked
// for among the top-level windows and the window manager's frames around them.
xcb_window_t findMapped(xcb_connection_t *c, xcb_window_t parent, const std::string &instance,
                        int depth)
{
    auto tree = own(xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr));
    if (!tree)
        return XCB_WINDOW_NONE;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        const xcb_window_t w = children[i];
        if (hasInstance(c, w, instance)) {
            auto attributes =
                own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
            auto geometry = own(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
            if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                geometry->width >= 300)
                return w;
        }
        if (depth > 0) {
            if (const xcb_window_t found = findMapped(c, w, instance, depth - 1))
                return found;
        }
    }
    return XCB_WINDOW_NONE;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s INSTANCE X Y MILLISECONDS\n", argv[0]);
        return 2;
    }
    const std::string instance = argv[1];
    const auto x = int16_t(std::atoi(argv[2]));
    const auto y = int16_t(std::atoi(argv[3]));
    const auto duration = std::chrono::milliseconds(std::atoi(argv[4]));

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot connect to the X server\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    using Clock = std::chrono::steady_clock;
    const auto giveUp = Clock::now() + std::chrono::seconds(30);
    xcb_window_t window = XCB_WINDOW_NONE;
    while (!(window = findMapped(c, root, instance, 2))) {
        if (Clock::now() > giveUp) {
            std::fprintf(stderr, "no mapped window of %s\n", instance.c_str());
            xcb_disconnect(c);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("window 0x%x\n", window);

    const auto start = Clock::now();
    std::vector<uint8_t> last;
    while (Clock::now() - start < duration) {
        auto image = own(xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, x, y, 1, 1, ~0u), nullptr));
        if (!image || xcb_get_image_data_length(image.get()) < 4)
            break;                                          // the window went away
        const uint8_t *p = xcb_get_image_data(image.get()); // B G R A
        const std::vector<uint8_t> pixel{p[2], p[1], p[0],
                                         image->depth == 32 ? p[3] : uint8_t(255)};
        if (pixel != last) {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            std::printf("%lld %d %d %d %d\n", static_cast<long long>(ms.count()), pixel[0],
                        pixel[1], pixel[2], pixel[3]);
            last = pixel;
        }
    }
    std::fflush(stdout);
    xcb_disconnect(c);
    return 0;
}
