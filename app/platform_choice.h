#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

class DesktopProbe;

// The Qt platform the gauge should run on in this session, or empty to leave Qt's choice.
// Wayland lets no ordinary client stay on top, place itself or skip the taskbar: where the
// compositor offers a layer shell the gauge can use (layerShell), it is a surface of that shell
// on Wayland itself; else, where the session also offers X11 (XWayland) and the user chose no
// platform, the gauge runs through it.
QByteArray preferredPlatform(const QProcessEnvironment &environment, bool layerShell = false);

// Whether the session is a Wayland one and the user chose no platform: the gauge's own choice.
bool waylandChoiceIsOurs(const QProcessEnvironment &environment);

// Settles, before the application object exists, what the gauge asks of Qt: the platform above,
// Qt's own event loop instead of GLib's, which wakes for a frame at less cost, frames sent to the
// X server without shared memory (build/bench/bench_frame_floor measures both), no input method
// (the gauge takes no text), and, on a layer shell, Qt's Wayland platform given the gauge's
// shell plugin; what the user set in the environment stands.
void applyPlatformChoice();

// Why the gauge has no desktop session to show on, in one line for the user, or empty where it
// has one: neither the X display nor the Wayland compositor the platform would connect to
// answers (after applyPlatformChoice, so the platform is settled). A platform the user chose that
// needs no window system (offscreen, for one) always has what it needs.
QString missingDesktop(const QProcessEnvironment &environment, const DesktopProbe &probe);
