#pragma once

#include <QByteArray>

class Clock;
class HostColorScheme;
class QWidget;

// Whether Qt can draw at the scale factor QT_SCALE_FACTOR holds: a positive number; unset or
// empty counts as usable, as Qt then uses its natural scale.
bool isUsableScaleFactor(const QByteArray &value);
// Drops a QT_SCALE_FACTOR that cannot draw (zero, negative, not a number) before the application
// object reads it, with one line saying so: the gauge runs at its natural scale instead of
// crashing or never showing.
void dropUnusableScaleFactor();

// Turns a not yet shown window into the gauge's strip: frameless, translucent, always on top,
// without a taskbar entry, 440 x 100, centred on the display under the cursor.
void configureMainWindow(QWidget &window);

// Shows the window activated and focused, keeping it out of the taskbar and pager; a minimised
// window is restored first.
void showActivated(QWidget &window);

// Brings the window back in sight, on top: shown where it was hidden or minimised, raised where
// it was shown.
void bringBack(QWidget &window);

// Gives the host up to timeoutMs to tell its light or dark preference, so that the window shows
// in the right colours from its first frame; a host slower than that is followed once it answers.
void waitForHostAnswer(HostColorScheme &scheme, Clock &clock, int timeoutMs);
