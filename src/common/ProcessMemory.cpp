#include "ProcessMemory.h"

#include <malloc.h>

void KeepFreedMemoryForNextLists()
{
#ifdef M_MMAP_THRESHOLD
    // Setting either turns off the C library's own adjustment of both, so both are set.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 192 * 1024 * 1024);
#endif
}
