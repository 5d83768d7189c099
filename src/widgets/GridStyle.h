#pragma once
// The style grids paint in: the application's own, with two costs taken out, every pixel the same.
// - A tall scroll bar paints band by band. Qt's raster engine hands every fill of more than about ninety pixel rows
//   to its pool of threads and waits for them; a tall bar makes a score of such fills, each waiting for threads to
//   wake, and painting a window's grid took milliseconds where its drawing takes a fraction of one. Each band is
//   drawn into an image of its own and put in its place, and every fill stays on the painting thread. A band draws
//   only the parts of the bar that reach into it (the groove always; the handle and the arrow buttons where they
//   lie), in the Fusion style, which draws each part just around its place.
// - A scroll bar painted as it was the last time (a list refilled leaves its bars as they were) puts the picture
//   kept of it in its place. A wide bar's long lines are many short fills each, and wait for the threads too.

class QWidget;

// The widget (a grid view or a scroll bar of one) paints in the grids' style from now on.
void PaintInGridStyle(QWidget *widget);
// Lets go of the pictures kept of the grids' scroll bars: each is drawn afresh at its next paint.
void ForgetKeptBarPictures();

class QColor;
class QPainter;
class QPoint;

// A grid line from one point to another, across or down, in the colour: the pixels QPainter::drawLine gives with a
// pen of that colour, filled directly where the painter draws pixel for pixel (a line drawn by the pen goes through
// the line drawer, many times slower for the few pixels of a cell's side).
void DrawGridLine(QPainter *painter, const QPoint &from, const QPoint &to, const QColor &color);
