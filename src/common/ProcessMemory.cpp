/*
 * Raises the C library's heap trim threshold where mallopt offers it.
 */
#include "ProcessMemory.h"

#include <malloc.h>

void KeepFreedMemoryForNextLists()
{
#ifdef M_TRIM_THRESHOLD
    mallopt(M_TRIM_THRESHOLD, 192 * 1024 * 1024);
#endif
}
