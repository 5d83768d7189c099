#pragma once
// How the process keeps the memory its lists free.
//
// A long list (a report of a year, a grid of a hundred thousand rows) takes tens of megabytes for a moment: its rows,
// their texts and the grid's cells. The C library hands blocks that large out as fresh pages from the system and
// gives them back when they are freed, so every refresh of such a list pays again for each page on its first touch;
// on the virtual machines the offices run on that is some 25 µs a page, a quarter of a second for a year's report.
// Kept in the process, the freed room serves the next list as it is.

// Large blocks come from the process's own heap (up to the C library's limit for it, 32 MB a block) and freed room
// stays there up to 192 MB: the largest list, a year's daily report of the largest office (some 70,000 rows), takes
// about 160 MB at its peak, and room beyond what it needs goes back to the system. Called first thing in main(),
// before any thread starts.
void KeepFreedMemoryForNextLists();
