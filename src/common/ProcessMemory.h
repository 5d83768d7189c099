#pragma once
// How the process keeps the memory its lists free.
//
// A list of some thousands of rows takes a few megabytes for a moment (its texts and the grid's cells) and frees them
// at the next refresh. By default the C library hands freed room at the top of its heap back to the system at once,
// and the next list pays again for every page on its first touch: the online invoicing window's order list of 5,500
// orders took some 45 ms that way against 31 ms with the room kept, on an 18 ms statement. Here freed room at the top of the heap stays in the process up to
// 192 MB and serves the next list.
//
// What it does not do: it is no cap on the process's memory, and it does not govern free room lower in the heap (that
// stays with the process anyway). Setting it also ends the C library's own moving of its limit for blocks taken
// straight from the system: blocks of 128 KB and more are mapped when asked for and unmapped when freed, as at start.
// Called first thing in main(), before any thread starts.
void KeepFreedMemoryForNextLists();
