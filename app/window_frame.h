#pragma once

#include <QRect>

#include <functional>
#include <optional>

class QObject;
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
