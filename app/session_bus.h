#pragma once

// The desktop's session bus, where there is one (Linux desktops), asked before anything waits on
// it: Qt's own parts, accessibility first, connect to it on the main thread and wait as long as
// the bus takes, which a stopped or wedged bus makes minutes. Where the bus does not answer at
// start, they are kept off it for this run, and the gauge's own parts reach it once it answers.
// Call it first thing, before the application object exists. Nothing elsewhere.
void checkSessionBus();
