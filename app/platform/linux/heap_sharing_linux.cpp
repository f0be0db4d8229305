#include "heap_sharing.h"

#include <malloc.h>

void shareOneHeap()
{
    // (Other C libraries keep no arena per thread.)
#ifdef M_ARENA_MAX
    mallopt(M_ARENA_MAX, 1);
#endif
}
