#pragma once

#include <QRect>

#include <functional>
#include <optional>

class QObject;
class QRegion;
class QWidget;

// Where a frameless window is on the screen, as the window system has it now, in Qt's coordinates.
// On X11 the X server is asked: Qt's own idea lags behind a window manager's moves and, right after
// a window is mapped by a reparenting window manager, can be wrong altogether. Elsewhere, and for
// a window without a native one yet, it is Qt's geometry.
QRect windowFrameOnScreen(const QWidget &window);

// The part of the plane the screen can show, in Qt's coordinates: on X11 the root window, which a
// resized screen can leave smaller than the monitors still listed; nothing known elsewhere.
std::optional<QRect> screenExtent();

// Calls changed each time the screen's extent changes (on X11, the root window is resized, which
// no display of Qt's reports where the monitors stay as they were), for as long as context
// lives; never elsewhere.
void followScreenExtent(QObject *context, std::function<void()> changed);

// Calls changed with whether translucent windows are blended with what lies beneath them, at once
// and each time that changes, for as long as context lives: on X11, while a compositing manager
// runs; elsewhere always (told once).
void followCompositing(QObject *context, std::function<void(bool composited)> changed);

// Cuts the window to a shape in device pixels from its top-left corner, finer than the logical
// pixels of Qt's masks: on X11 its bounding shape, which also takes its clicks; nothing elsewhere,
// where translucency is always blended. Call it again whenever Qt sets the window's mask.
void setWindowShape(const QWidget &window, const QRegion &devicePixels);
