#include "portal_color_scheme.h"

// Linux desktops publish the preference through the settings portal.
std::unique_ptr<HostColorScheme> createHostColorScheme()
{
    return std::make_unique<PortalColorScheme>(QDBusConnection::sessionBus());
}
