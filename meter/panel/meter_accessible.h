#pragma once

// Makes the meter a real accessible object: screen readers find a status bar named for what it
// measures, with the two rates as the panel shows them in its description, and the application
// under its display name. Where Qt serves the objects on an AT-SPI bus it also keeps the gauge
// running whatever a client asks there. Safe to call more than once; call it before the first
// accessible object of the application is asked for.
void installMeterAccessibility();
