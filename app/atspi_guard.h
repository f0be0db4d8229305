#pragma once

// Keeps the gauge running whatever a client asks of its accessible objects on the AT-SPI bus,
// where Qt serves them there with a handler that a well-formed request can crash; nothing
// elsewhere. Call it once at start-up, before the event loop runs.
void installAtSpiGuard();
