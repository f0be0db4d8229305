#pragma once

#include <QString>

#include <memory>

// Whether the window systems Qt's platform plugins connect to answer here. Asked before the
// application object exists: Qt ends the process, with a hint to reinstall, when its plugin
// finds no display.
class DesktopProbe
{
public:
    virtual ~DesktopProbe() = default;

    // False where there is always a desktop to show on (Windows); then nothing else is asked.
    virtual bool needsWindowSystem() const = 0;
    // Whether an X server takes a connection at display (as DISPLAY names it).
    virtual bool opensXDisplay(const QString &display) const = 0;
    // Whether something, a Wayland compositor, takes a connection at that socket.
    virtual bool reachesWaylandSocket(const QString &path) const = 0;
};

// This platform's probe.
std::unique_ptr<DesktopProbe> createDesktopProbe();
