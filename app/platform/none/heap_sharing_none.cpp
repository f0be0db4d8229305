#include "heap_sharing.h"

void shareOneHeap() {}
