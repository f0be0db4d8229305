#include "portal_color_scheme.h"
#include "session_bus_linux.h"

// Linux desktops publish the preference through the settings portal, on the session bus.
std::unique_ptr<HostColorScheme> createHostColorScheme()
{
    auto scheme = std::make_unique<PortalColorScheme>();
    PortalColorScheme *portal = scheme.get();
    if (!SessionBus::connect(QStringLiteral("net-vantrel-settings"), portal,
                             [portal](const QDBusConnection &bus) { portal->start(bus); }))
        portal->doNotWait();
    return scheme;
}
