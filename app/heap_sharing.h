#pragma once

// One heap for all of the gauge's threads, where the C library would give each thread that
// allocates an arena of its own (glibc): Qt's threads (the X event reader, the bus, the painting
// helpers) allocate little and seldom, and every arena would keep pages of its own for as long
// as the gauge runs. Call it first thing, before any thread starts. Nothing elsewhere.
void shareOneHeap();
