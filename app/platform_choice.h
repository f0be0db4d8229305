#pragma once

#include <QByteArray>
#include <QProcessEnvironment>

// The Qt platform the gauge should run on in this session, or empty to leave Qt's choice.
// Wayland lets no ordinary client stay on top, place itself or skip the taskbar, so where the
// session also offers X11 (XWayland) and the user chose no platform, the gauge runs through it.
QByteArray preferredPlatform(const QProcessEnvironment &environment);

// Settles, before the application object exists, what the gauge asks of Qt: the platform above,
// Qt's own event loop instead of GLib's, which wakes for a frame at less cost, and frames sent
// to the X server without shared memory (build/bench/bench_frame_floor measures both); what the
// user set in the environment stands.
void applyPlatformChoice();
