#include "atspi_guard.h"

// No AT-SPI bus here: Qt speaks to readers through the platform's own interfaces.
void installAtSpiGuard() {}
