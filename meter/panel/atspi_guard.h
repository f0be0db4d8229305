#pragma once

// Keeps the gauge running whatever a client asks of its accessible objects on the AT-SPI bus,
// where Qt serves them there; nothing elsewhere. Call it once, before the event loop runs.
void installAtSpiGuard();
