#include "desktop_probe.h"

namespace {

// Qt's platform here is the system's own desktop, always there.
class AlwaysDesktop final : public DesktopProbe
{
public:
    bool needsWindowSystem() const override { return false; }
    bool opensXDisplay(const QString &) const override { return true; }
    bool reachesWaylandSocket(const QString &) const override { return true; }
};

} // namespace

std::unique_ptr<DesktopProbe> createDesktopProbe()
{
    return std::make_unique<AlwaysDesktop>();
}
