#pragma once
// Scroll bars that paint in bands of a few dozen pixel rows. Qt's raster engine hands every fill of more than about
// ninety rows to its pool of threads and waits for them; a tall scroll bar makes a score of such fills, each waiting
// for threads to wake, and painting a window's grid then took milliseconds where its drawing takes a fraction of
// one. A tall bar is drawn band by band instead, each band into an image of its own and put in its place: the same
// pixel for pixel, and every fill stays on the painting thread.

class QScrollBar;

// The bar paints in bands from now on, in the application's style.
void PaintInBands(QScrollBar *bar);
