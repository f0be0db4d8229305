#include "desktop_probe.h"

#include <xcb/xcb.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

// Connects as Qt's xcb and wayland plugins would, and lets go at once.
class WindowSystemProbe final : public DesktopProbe
{
public:
    bool needsWindowSystem() const override { return true; }

    bool opensXDisplay(const QString &display) const override
    {
        int screen = 0;
        xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), &screen);
        // A screen the server does not have fails Qt as a server that is not there.
        const bool opened = xcb_connection_has_error(connection) == 0 && screen >= 0 &&
                            screen < xcb_setup_roots_length(xcb_get_setup(connection));
        xcb_disconnect(connection); // also for a connection in error, which xcb_connect returns
        return opened;
    }

    bool reachesWaylandSocket(const QString &path) const override
    {
        const QByteArray name = path.toLocal8Bit();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (name.isEmpty() || name.size() >= qsizetype(sizeof address.sun_path))
            return false;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        const bool reached =
            ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        return reached;
    }
};

} // namespace

std::unique_ptr<DesktopProbe> createDesktopProbe()
{
    return std::make_unique<WindowSystemProbe>();
}
