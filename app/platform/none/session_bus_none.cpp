#include "session_bus.h"

// No session bus here.
void checkSessionBus() {}
